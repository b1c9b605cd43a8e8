#include "pack/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <functional>
#include <iterator>

#include <set>

#include <toml++/toml.h>

#include "pack/intro_art.h"
#include "pack/linux_tree.h"
#include "pack/manifest_internal.h"
#include "pack/names.h"
#include "payload/dos_name.h"
#include "payload/folder_table.h"
#include "payload/linux_names.h"
#include "platform/cp437.h"

namespace pack {

namespace {

Bytes read_bytes(const std::filesystem::path& path, const std::string& field, std::uint64_t limit) {
    try {
        return read_file_bounded(path.string(), limit);
    } catch (const std::runtime_error& error) {
        throw ManifestError(field + ": " + error.what());
    }
}

void check_length(const std::string& text, std::size_t limit, const std::string& field) {
    if (text.size() > limit)
        throw ManifestError(field + ": " + std::to_string(text.size()) + " characters, at most " +
                            std::to_string(limit) + " fit");
}

std::uint32_t decode_utf8(const std::string& s, std::size_t* i) {
    auto byte = [&](std::size_t k) { return std::uint32_t(std::uint8_t(s[k])); };
    std::uint32_t c = byte(*i);
    int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || *i + std::size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) return 0xFFFFFFFF;
    if (extra == 0) return c;
    c &= 0x3F >> extra;
    for (int k = 1; k <= extra; ++k) {
        if ((byte(*i + std::size_t(k)) & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = c << 6 | (byte(*i + std::size_t(k)) & 0x3F);
    }
    *i += std::size_t(extra);
    return c;
}

const std::set<std::string> top_level_keys = {"title",        "default_dir", "completion_text",
                                              "failure_text", "readme",      "overwrite",
                                              "intro",        "closing",     "file",
                                              "tree",         "names"};
const std::set<std::string> file_keys = {"source", "name",       "description", "date",
                                         "time",   "executable", "link"};

// Real DOS reaches at most 64 characters with the drive; our installer reaches its own limit.
constexpr std::size_t real_dos_path_limit = 64;

} // namespace

// The UTF-8 text as TOML gave it, for host paths: those are bytes, whatever the locale.
std::string optional_string(const toml::table& table, const std::string& key,
                            const std::string& field) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return "";
    if (!node->is_string()) throw ManifestError(field + ": must be a text");
    return node->as_string()->get();
}

std::string optional_text(const toml::table& table, const std::string& key,
                          const std::string& field) {
    return to_cp437(optional_string(table, key, field), field);
}

namespace {

bool leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::uint16_t parse_time(const std::string& text, const std::string& field, int* odd_second) {
    int hour = 0, minute = 0, second = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail) != 3 ||
        hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
        throw ManifestError(field + ": \"" + text + "\" is not a time (HH:MM:SS)");
    *odd_second = second % 2 != 0 ? second : -1;
    return std::uint16_t(hour << 11 | minute << 5 | second / 2);
}

// The directory that the destination prompt offers after "C:". Without its leading backslash
// it would be relative to the current directory, with a drive it would read "C:C:\...", and a
// level that is not a DOS name cannot be made: each would fail only at the user's prompt.
void check_default_dir(const std::string& dir) {
    if (dir.empty()) return; // the prompt offers "C:" alone
    const std::string shown = "default_dir: \"" + printable(dir) + "\" ";
    if (dir.size() >= 2 && dir[1] == ':')
        throw ManifestError(shown + "names a drive; the prompt puts \"C:\" before it, so give "
                                    "the directory alone, such as \"\\GAMES\"");
    if (dir[0] != '\\')
        throw ManifestError(shown + "must begin with a backslash, such as \"\\" + printable(dir) +
                            "\"");
    if (dir == "\\") return; // the root
    for (std::size_t at = 1; at <= dir.size();) {
        std::size_t end = std::min(dir.find('\\', at), dir.size());
        std::string level = dir.substr(at, end - at);
        if (!plain_dos_name(level))
            throw ManifestError(shown + "has the level \"" + printable(level) +
                                "\", which is not a DOS 8.3 name");
        at = end + 1;
    }
}

} // namespace

Bytes read_file_bounded(const std::string& path, std::uint64_t limit) {
    struct stat info;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        throw std::runtime_error(path + " is not a file that can be read");
    }
    auto too_large = [&](const std::string& size) {
        close(fd);
        return std::runtime_error(path + " is " + size + " bytes, at most " +
                                  std::to_string(limit) + " fit");
    };
    if (std::uint64_t(info.st_size) > limit) throw too_large(std::to_string(info.st_size));
    Bytes bytes(std::size_t(info.st_size));
    // Read as stat says, then on in small steps until the end: only a file that holds more
    // than its size in stat makes the buffer grow.
    std::uint8_t more[65536];
    for (std::size_t filled = 0;;) {
        bool in_place = filled < bytes.size();
        ssize_t n = in_place ? read(fd, bytes.data() + filled, bytes.size() - filled)
                             : read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) {
            bytes.resize(filled);
            break;
        }
        if (!in_place) {
            if (filled + std::size_t(n) > limit) throw too_large("over " + std::to_string(limit));
            bytes.insert(bytes.end(), more, more + n);
        }
        filled += std::size_t(n);
    }
    close(fd);
    return bytes;
}

std::string to_cp437(const std::string& utf8, const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        std::uint32_t c = decode_utf8(utf8, &i);
        u8 byte = c == 0xFFFFFFFF ? 0 : c < 0x80 ? u8(c) : cp437_from_unicode(c, 0);
        if (byte == 0) throw ManifestError(field + ": a character that the DOS screen cannot show");
        out += char(byte);
    }
    return out;
}

std::string dos_date_time(long long unix_time, std::uint16_t* date, std::uint16_t* time) {
    std::time_t t = std::time_t(unix_time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
        *date = 1 << 5 | 1;
        *time = 0;
        return "before 1980";
    }
    std::string moved;
    if (local.tm_year > 207) {
        local.tm_year = 207;
        moved = "after 2107";
    }
    *date = std::uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    *time = std::uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return moved;
}

void take_source_info(const struct stat& info, const std::string& shown, ManifestFile& entry,
                      std::vector<std::string>& warnings) {
    entry.mode = std::uint16_t(info.st_mode & 0777);
    if ((info.st_mode & 07000) != 0 && !S_ISLNK(info.st_mode))
        warnings.push_back(shown + ": its setuid, setgid or sticky bit is not packed (an "
                                   "installer never sets them)");
    entry.seconds = info.st_mtim.tv_sec;
    entry.nanoseconds = std::uint32_t(info.st_mtim.tv_nsec);
    entry.executable = (info.st_mode & S_IXUSR) != 0;
    std::string moved = dos_date_time(info.st_mtime, &entry.date, &entry.time);
    if (!moved.empty() && S_ISREG(info.st_mode))
        warnings.push_back("date of " + shown + ": the source's date is " + moved +
                           ", which DOS cannot keep; packed as " +
                           (moved == "before 1980" ? "1980-01-01 00:00:00" : "the year 2107"));
}

std::uint16_t parse_date(const std::string& text, const std::string& field) {
    static const int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 0, month = 0, day = 0;
    char tail = 0;
    bool real = std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3 &&
                year >= 1980 && year <= 2107 && month >= 1 && month <= 12 && day >= 1 &&
                day <= days_in_month[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
    if (!real)
        throw ManifestError(field + ": \"" + text +
                            "\" is not a date from 1980-01-01 to 2107-12-31 (YYYY-MM-DD)");
    return std::uint16_t((year - 1980) << 9 | month << 5 | day);
}

bool utf8_beyond_ascii(const Bytes& text) {
    std::string s(text.begin(), text.end());
    bool beyond = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (u8(s[i]) < 0x80) continue;
        std::uint32_t c = decode_utf8(s, &i);
        if (c == 0xFFFFFFFF || c > 0x10FFFF) return false; // not UTF-8: taken as code page 437
        beyond = true;
    }
    return beyond;
}

namespace {

void check_total_size(unsigned long long total) {
    if (total > 0xFFFFFFFFull)
        throw ManifestError("file: the files add up to more than 4 GiB - 1 bytes");
}

} // namespace

namespace {

void check_payload_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                          Problems& problems, std::vector<std::string>* warnings) {
    problems.check([&] { check_length(header.title_text, 79, "title"); });
    // The prompt's field shows 57 characters: "C:" and the directory must fit whole.
    problems.check([&] {
        check_length(header.default_dir, 55, "default_dir");
        check_default_dir(header.default_dir);
    });
    problems.check([&] { check_length(header.completion_text, 79, "completion_text"); });
    problems.check([&] { check_length(header.failure_text, 79, "failure_text"); });
    problems.check([&] { check_length(header.closing_text, 1999, "closing"); });
    problems.check([&] {
        check_length(header.readme_name, 79, "readme");
        if (header.readme_name.empty()) return;
        const std::string& rest = header.readme_name;
        for (std::size_t at = 0; at <= rest.size();) {
            std::size_t end = rest.find('\\', at);
            if (end == std::string::npos) end = rest.size();
            if (!plain_dos_name(rest.substr(at, end - at)))
                throw ManifestError(
                    "readme: \"" + printable(rest) +
                    "\" is not a relative path of DOS 8.3 names joined by backslashes");
            at = end + 1;
        }
    });
    std::set<std::string> names;
    unsigned long long total = 0;
    // Where the default destination puts a path: "C:", the directory, a backslash.
    const std::size_t destination_length =
        2 + (header.default_dir == "\\" ? 0 : header.default_dir.size()) + 1;
    for (const EntryRecord& entry : entries) {
        const std::string path = relative_path(entry.folder, entry.name);
        problems.check([&] {
            if (!entry.folder.empty() && !plain_folder_path(entry.folder))
                throw ManifestError("name: \"" + printable(path) +
                                    "\" has a folder that is not DOS 8.3 names joined by "
                                    "backslashes, none of them a device");
            if (dos_device_name(entry.name))
                throw ManifestError("name: \"" + printable(path) +
                                    "\" is a DOS device's name; DOS would open the device");
            if (!plain_dos_name(entry.name))
                throw ManifestError("name: \"" + printable(path) + "\" is not a DOS 8.3 name");
            if (dos_upper(entry.name) == folder_table_name ||
                dos_upper(entry.name) == linux_names_record_name)
                throw ManifestError("name: \"" + printable(path) +
                                    "\" is reserved for the installation's list of folders");
            if (!names.insert(dos_upper(path)).second)
                throw ManifestError("name: \"" + printable(path) + "\" appears twice");
            if (entry.folder.size() > folder_path_limit)
                throw ManifestError("name: \"" + printable(path) + "\" has a folder of " +
                                    std::to_string(entry.folder.size()) + " characters, at most " +
                                    std::to_string(folder_path_limit) + " fit");
            std::size_t full = destination_length + path.size();
            if (full > installed_path_limit)
                throw ManifestError(
                    "name: \"" + printable(path) + "\" makes a path of " + std::to_string(full) +
                    " characters under C:" + printable(header.default_dir) +
                    ", the installer takes " + std::to_string(installed_path_limit));
            if (warnings != nullptr && full > real_dos_path_limit)
                warnings->push_back("name: \"" + printable(path) + "\" makes a path of " +
                                    std::to_string(full) +
                                    " characters under C:" + printable(header.default_dir) +
                                    "; real DOS takes " + std::to_string(real_dos_path_limit));
        });
        problems.check(
            [&] { check_length(entry.description, 49, "description of " + printable(path)); });
        total += entry.uncompressed_size;
    }
    problems.check([&] { check_total_size(total); });
}

} // namespace

// Which names the payload keeps, and the entries made fit for them. DOS names, as always, unless
// the manifest asks for Linux ones or (by default) a name has no DOS form, two names differ
// only in case, or a source is a symbolic link: a manifest of DOS names packs the same bytes as
// it always did.
void decide_names(Manifest& manifest, const std::string& rule,
                  const std::vector<std::string>& dos_empty_folders, Problems& problems) {
    bool linux = rule == "linux";
    if (rule == "auto") {
        std::set<std::string> dos_paths;
        for (const ManifestFile& file : manifest.files) {
            if (file.name.empty() && file.no_dos_form.empty()) continue; // an error of its own
            if (file.link || !file.no_dos_form.empty()) linux = true;
            if (!file.linux_path.empty() &&
                !dos_paths.insert(dos_upper(relative_path(file.folder, file.name))).second) {
                // The same DOS path from two Linux names that differ only in case.
                for (const ManifestFile& other : manifest.files)
                    if (&other != &file && other.linux_path != file.linux_path &&
                        dos_upper(relative_path(other.folder, other.name)) ==
                            dos_upper(relative_path(file.folder, file.name)))
                        linux = true;
            }
        }
    }
    if (!linux) {
        for (const std::string& problem : manifest.dos_problems) problems.errors.push_back(problem);
        std::vector<ManifestFile> files;
        for (ManifestFile& file : manifest.files) {
            if (file.link) {
                // A payload of DOS names takes what a link points to, as it always did.
                struct stat followed {};
                if (!file.no_dos_form.empty() || stat(file.source.c_str(), &followed) != 0 ||
                    !S_ISREG(followed.st_mode)) {
                    manifest.warnings.push_back(printable(file.source) +
                                                " is a link to a directory; not packed");
                    continue;
                }
                if (!file.from_tree) {
                    std::uint16_t date = file.date, time = file.time;
                    take_source_info(followed, printable(file.source), file, manifest.warnings);
                    if (date != 0) file.date = date, file.time = time;
                }
                file.link = false;
            } else if (!file.no_dos_form.empty()) {
                if (!file.from_tree) problems.errors.push_back(file.no_dos_form);
                continue;
            }
            files.push_back(std::move(file));
        }
        manifest.files = std::move(files);
        manifest.empty_folders = dos_empty_folders;
        manifest.linux_folders.clear();
        return;
    }
    manifest.linux_names = true;
    std::vector<ManifestFile> files;
    for (ManifestFile& file : manifest.files)
        (file.link ? manifest.links : files).push_back(std::move(file));
    manifest.files = std::move(files);
    manifest.empty_folders.clear();
    problems.check([&] { give_aliases(manifest); });
}

void check_payload_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                          std::vector<std::string>* warnings) {
    Problems problems;
    check_payload_limits(header, entries, problems, warnings);
    problems.raise();
}

Manifest load_manifest(const std::string& path, bool sources_needed) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        throw ManifestError(std::string(error.description()) + " (line " +
                            std::to_string(error.source().begin.line) + ")");
    }
    Problems problems;
    std::filesystem::path base = std::filesystem::path(path).parent_path();
    for (const auto& [key, node] : table) {
        (void)node;
        if (!top_level_keys.count(std::string(key.str())))
            problems.errors.push_back(std::string(key.str()) + ": not a field of the manifest");
    }
    Manifest manifest;
    HeaderFields& h = manifest.header;
    auto text_field = [&](const char* key, std::string* out) {
        problems.check([&] { *out = optional_text(table, key, key); });
    };
    text_field("title", &h.title_text);
    text_field("default_dir", &h.default_dir);
    text_field("completion_text", &h.completion_text);
    text_field("failure_text", &h.failure_text);
    text_field("readme", &h.readme_name);
    h.overwrite_mode = 2;
    problems.check([&] {
        std::string overwrite = optional_text(table, "overwrite", "overwrite");
        if (overwrite.empty() || overwrite == "ask")
            h.overwrite_mode = 2;
        else if (overwrite == "never")
            h.overwrite_mode = 0;
        else if (overwrite == "always")
            h.overwrite_mode = 1;
        else
            throw ManifestError("overwrite: \"" + overwrite +
                                "\" is not \"never\", \"always\" or \"ask\"");
    });

    for (std::size_t i = 0; i < 4000; i += 2) {
        h.intro_screen[i] = ' ';
        h.intro_screen[i + 1] = 0x07;
    }
    problems.check([&] {
        std::string intro = optional_string(table, "intro", "intro");
        if (intro.empty()) return;
        std::vector<std::string> cut;
        h.intro_screen = intro_from_file(read_bytes(base / intro, "intro", max_intro_file), &cut);
        for (const std::string& warning : cut) manifest.warnings.push_back("intro: " + warning);
        manifest.read_paths.push_back((base / intro).string());
    });
    problems.check([&] {
        std::string closing = optional_string(table, "closing", "closing");
        if (closing.empty()) return;
        // A text only grows as LF becomes CR LF; a file far over the limit is not read whole.
        Bytes text = read_bytes(base / closing, "closing", 64 << 10);
        manifest.read_paths.push_back((base / closing).string());
        for (std::uint8_t c : text) {
            if (c == 0) throw ManifestError("closing: the text holds a NUL byte");
            if (c == '\n' && (h.closing_text.empty() || h.closing_text.back() != '\r'))
                h.closing_text += '\r';
            h.closing_text += char(c);
        }
    });

    unsigned long long total_size = 0;
    // [[file]] and [[tree]] tables in the order the manifest gives them.
    std::vector<std::pair<const toml::table*, bool>> items; // the table, and whether a tree
    for (const char* kind : {"file", "tree"}) {
        const toml::node* node = table.get(kind);
        const toml::array* list = node == nullptr ? nullptr : node->as_array();
        bool tree = kind[0] == 't';
        if (node != nullptr && list == nullptr)
            problems.errors.push_back(std::string(kind) + ": must be a list of [[" + kind +
                                      "]] tables");
        for (std::size_t index = 0; list != nullptr && index < list->size(); ++index) {
            const toml::table* item = (*list)[index].as_table();
            if (item == nullptr)
                problems.errors.push_back(std::string(kind) + ": must be a list of [[" + kind +
                                          "]] tables");
            else
                items.emplace_back(item, tree);
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return a.first->source().begin < b.first->source().begin;
    });

    // How the payload names its files: "dos", "linux", or "auto" (decided below, once every
    // name is known).
    std::string names_rule = "auto";
    problems.check([&] {
        std::string rule = optional_string(table, "names", "names");
        if (rule.empty()) return;
        if (rule != "auto" && rule != "dos" && rule != "linux")
            throw ManifestError("names: \"" + printable(rule) +
                                "\" is not \"auto\", \"dos\" or \"linux\"");
        names_rule = rule;
    });

    auto add_file = [&](const toml::table& file, std::size_t index) {
        for (const auto& [key, node] : file) {
            (void)node;
            if (!file_keys.count(std::string(key.str())))
                problems.errors.push_back("file." + std::string(key.str()) +
                                          ": not a field of a file");
        }
        ManifestFile entry;
        struct stat info {};
        bool readable = false;
        int link_wanted = -1; // the `link` field: -1 not given
        problems.check([&] {
            const toml::node* node = file.get("link");
            if (node == nullptr) return;
            if (!node->is_boolean()) throw ManifestError("file.link: must be true or false");
            link_wanted = node->as_boolean()->get() ? 1 : 0;
        });
        problems.check([&] {
            std::string source = optional_string(file, "source", "file.source");
            if (source.empty() && !sources_needed) return;
            if (source.empty()) throw ManifestError("file.source: every file needs one");
            std::filesystem::path at = base / source;
            entry.source = at.string();
            // A link is packed as a link unless `link = false` asks for what it points to.
            if (link_wanted != 0 && lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
                std::error_code error;
                entry.target = std::filesystem::read_symlink(at, error);
                if (error) throw ManifestError("file.source: cannot read the link " + entry.source);
                entry.link = true;
                readable = true;
                return;
            }
            if (link_wanted == 1)
                throw ManifestError("file.link: " + entry.source + " is not a symbolic link");
            if (stat(at.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                throw ManifestError("file.source: cannot read " + entry.source);
            readable = true;
        });
        problems.check([&] {
            std::string given = optional_string(file, "name", "file.name");
            std::string host_name =
                entry.source.empty() ? "" : std::filesystem::path(entry.source).filename().string();
            // A DOS path of 8.3 names is the DOS form, installed in lower case where the payload
            // keeps Linux names, as it always was; a name with '/' or without a DOS form is a
            // Linux name; with `names = "linux"` every name is one, kept as it is.
            std::string dos;
            try {
                // A name given keeps its case, as it always did; a source's name is upper case.
                dos = given.empty() ? dos_upper(to_cp437(host_name, "file.name"))
                                    : to_cp437(given, "file.name");
            } catch (const ManifestError&) {
            }
            std::string dos_folder, dos_name = dos;
            if (std::size_t cut = dos.rfind('\\'); cut != std::string::npos) {
                dos_folder = dos.substr(0, cut);
                dos_name = dos.substr(cut + 1);
            }
            const bool dos_form = (given.empty() || given.find('/') == std::string::npos) &&
                                  plain_dos_name(dos_name) &&
                                  (dos_folder.empty() || plain_folder_path(dos_folder));
            const std::string shown_dos = "name: \"" + printable(dos) + "\" ";
            std::string why;
            if (!dos_name.empty() && dos_device_name(dos_name))
                why = shown_dos + "is a DOS device's name; DOS would open the device";
            else if (!dos_folder.empty() && !plain_folder_path(dos_folder))
                why = shown_dos + "has a folder that is not DOS 8.3 names joined by "
                                  "backslashes, none of them a device";
            else if (!given.empty() && given.find('/') != std::string::npos)
                why = "name: \"" + escaped_name(given) + "\" is a Linux path, not DOS 8.3 names";
            else if (!given.empty() || dos_name != dos)
                why = shown_dos + "is not a DOS 8.3 name";
            else
                why = "file.name: the source's name " + escaped_name(host_name) +
                      " has no DOS form; give the file a name";
            if (given.find('\\') != std::string::npos && !dos_form)
                throw ManifestError(why + " (a Linux path joins its levels with '/')");
            if (names_rule == "linux" || !dos_form)
                entry.linux_path = given.empty() ? host_name : given;
            if (dos_form) {
                entry.folder = dos_folder;
                entry.name = dos_name;
                if (entry.linux_path.empty()) {
                    // As the installer has always written a DOS path: ASCII letters in lower
                    // case, code page 437 as UTF-8.
                    entry.linux_path = given.empty() ? host_name : given;
                    for (char& c : entry.linux_path)
                        c = c == '\\' ? '/' : c >= 'A' && c <= 'Z' ? char(c + 32) : c;
                }
                return;
            }
            entry.no_dos_form = why;
        });
        std::string shown_name = !entry.name.empty()
                                     ? printable(relative_path(entry.folder, entry.name))
                                 : !entry.linux_path.empty() ? escaped_name(entry.linux_path)
                                                             : "file " + std::to_string(index + 1);
        problems.check([&] {
            entry.description = optional_text(file, "description", "description of " + shown_name);
        });
        if (readable) take_source_info(info, shown_name, entry, manifest.warnings);
        problems.check([&] {
            const toml::node* node = file.get("executable");
            if (node == nullptr) return;
            if (!node->is_boolean())
                throw ManifestError("executable of " + shown_name + ": must be true or false");
            entry.executable = node->as_boolean()->get();
            entry.mode =
                std::uint16_t(entry.executable ? entry.mode | ((entry.mode & 0444) >> 2) | 0100
                                               : entry.mode & ~0111u);
        });
        bool dated = false;
        problems.check([&] {
            std::string date = optional_text(file, "date", "file.date");
            if (date.empty()) return;
            entry.date = parse_date(date, "date of " + shown_name);
            dated = true;
        });
        bool timed = false;
        problems.check([&] {
            std::string time = optional_text(file, "time", "file.time");
            if (time.empty()) return;
            int odd_second = -1;
            entry.time = parse_time(time, "time of " + shown_name, &odd_second);
            timed = true;
            if (odd_second >= 0)
                manifest.warnings.push_back("time of " + shown_name + ": DOS keeps even seconds; " +
                                            time + " is packed with the second " +
                                            std::to_string(odd_second - 1));
        });
        if (dated || timed) {
            // The date given is local time, as DOS keeps it; the Linux name's is UTC.
            std::tm local{};
            local.tm_year = (entry.date >> 9) + 80;
            local.tm_mon = ((entry.date >> 5) & 15) - 1;
            local.tm_mday = entry.date & 31;
            local.tm_hour = entry.time >> 11;
            local.tm_min = (entry.time >> 5) & 63;
            local.tm_sec = (entry.time & 31) * 2;
            local.tm_isdst = -1;
            entry.seconds = std::mktime(&local);
            entry.nanoseconds = 0;
        }
        manifest.files.push_back(entry);
        total_size += entry.link ? 0 : std::uint64_t(info.st_size);
    };

    std::vector<std::string> dos_empty_folders;
    for (const auto& [item, tree] : items) {
        if (tree)
            add_tree(*item, base, manifest, problems, dos_empty_folders);
        else
            add_file(*item, manifest.files.size());
    }
    manifest.names_rule = names_rule;
    decide_names(manifest, names_rule, dos_empty_folders, problems);
    if (manifest.linux_names) {
        // A read-me named by its Linux name is the file's alias in the header.
        std::string readme;
        problems.check([&] { readme = optional_string(table, "readme", "readme"); });
        for (const ManifestFile& file : manifest.files)
            if (!readme.empty() && file.linux_path == readme)
                h.readme_name = relative_path(file.folder, file.name);
    }
    // Every limit is checked here, before a file is read or compressed.
    std::vector<EntryRecord> entries;
    for (const ManifestFile& file : manifest.files) {
        if (file.name.empty()) continue; // its error is reported already
        EntryRecord entry;
        entry.name = file.name;
        entry.folder = file.folder;
        entry.description = file.description;
        entries.push_back(std::move(entry));
    }
    check_payload_limits(h, entries, problems, &manifest.warnings);
    for (const std::string& folder : manifest.empty_folders)
        problems.check([&] {
            std::size_t full = 2 + h.default_dir.size() + 1 + folder.size();
            if (folder.size() > folder_path_limit || full > installed_path_limit)
                throw ManifestError("tree: the folder \"" + printable(folder) +
                                    "\" makes a path of " + std::to_string(full) +
                                    " characters, the installer takes " +
                                    std::to_string(installed_path_limit));
        });
    problems.check([&] { check_total_size(total_size); });
    problems.raise();
    return manifest;
}

} // namespace pack
