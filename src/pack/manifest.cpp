#include "pack/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
#include "platform/text.h"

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

const std::set<std::string> top_level_keys = {
    "title",   "default_dir", "completion_text", "failure_text",
    "readme",  "overwrite",   "intro",           "closing",
    "file",    "tree",        "version",         "licence",
    "license", "run",         "destination",     "names"};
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

// A host path as a shell user gives one for an installation: absolute, or from the home
// directory ("~", "$HOME", "${HOME}"); the installer's screen shows it, so printable ASCII.
void check_destination(const std::string& path) {
    const std::string shown = "destination: \"" + printable(path) + "\" ";
    if (path.size() > host_destination_limit)
        throw ManifestError(shown + "has " + std::to_string(path.size()) + " characters, at most " +
                            std::to_string(host_destination_limit) + " fit");
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            throw ManifestError(shown + "may hold only printable ASCII characters");
    auto begins = [&](const std::string& prefix) {
        return path.compare(0, prefix.size(), prefix) == 0 &&
               (path.size() == prefix.size() || path[prefix.size()] == '/');
    };
    std::size_t rest = path.empty()        ? std::string::npos
                       : path[0] == '/'    ? 0
                       : begins("~")       ? 1
                       : begins("$HOME")   ? 5
                       : begins("${HOME}") ? 7
                                           : std::string::npos;
    if (rest == std::string::npos)
        throw ManifestError(shown + "must begin with /, ~/ or $HOME/, such as \"~/.local/opt/" +
                            "app\"");
    if (path.find('$', rest) != std::string::npos || path.find('~', rest) != std::string::npos)
        throw ManifestError(shown + "may name no variable but $HOME, and ~ only at its start");
}

// An intro's text with the author's placeholders filled in: {version} and {title}. The picture
// is drawn here, so every reader shows the screen filled in, as it shows any other.
Bytes with_placeholders(const Bytes& art, const std::string& title, const std::string& version) {
    std::string text(art.begin(), art.end());
    const std::pair<std::string, const std::string*> fills[] = {{"{version}", &version},
                                                                {"{title}", &title}};
    for (const auto& [placeholder, value] : fills) {
        if (text.find(placeholder) == std::string::npos) continue;
        if (value->empty())
            throw ManifestError("intro: the picture asks for " + placeholder +
                                ", but the manifest has no " +
                                placeholder.substr(1, placeholder.size() - 2));
        for (std::size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos;
             at += value->size())
            text.replace(at, placeholder.size(), *value);
    }
    return Bytes(text.begin(), text.end());
}

// "FILE:LINE:COLUMN: ", where a manifest's node begins.
std::string place_of(const std::string& path, const toml::source_region& region) {
    return path + ":" + std::to_string(region.begin.line) + ":" +
           std::to_string(region.begin.column) + ": ";
}

// Where a key of `table` stands, or nothing where it has none of that name.
std::string key_place(const std::string& path, const toml::table& table, const std::string& key) {
    for (const auto& [name, node] : table)
        if (name.str() == key) return place_of(path, name.source());
    return "";
}

// An error of a [[file]] or [[tree]] table as "PLACE: file 2 (bin/frobctl): field: what": the
// field the error names (file.date, date of A.TXT) said alone, the place its key's or else the
// table's.
std::string placed_error(const std::string& error, const std::string& path, const toml::table& item,
                         const std::string& label) {
    std::size_t colon = error.find(": ");
    std::string field = colon == std::string::npos ? "" : error.substr(0, colon);
    std::string rest = colon == std::string::npos ? error : error.substr(colon + 2);
    for (const char* kind : {"file.", "tree."})
        if (field.rfind(kind, 0) == 0) field = field.substr(5);
    if (std::size_t of = field.find(" of "); of != std::string::npos) field = field.substr(0, of);
    if (field.find(' ') != std::string::npos) { // no field of its own
        field.clear();
        rest = error;
    }
    std::string place = field.empty() ? "" : key_place(path, item, field);
    if (place.empty()) place = place_of(path, item.source());
    return place + label + ": " + (field.empty() ? "" : field + ": ") + rest;
}

// A path in the payload as the manifest may write it: backslashes or slashes, any case.
std::string payload_path(const std::string& text) {
    std::string path = text;
    std::replace(path.begin(), path.end(), '/', '\\');
    return dos_upper(path);
}

const ManifestFile* file_at(const std::vector<ManifestFile>& files, const std::string& path) {
    for (const ManifestFile& file : files)
        if (dos_upper(relative_path(file.folder, file.name)) == path) return &file;
    return nullptr;
}

bool dos_program_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : dos_upper(name.substr(dot + 1));
    return extension == "EXE" || extension == "COM" || extension == "BAT";
}

// The licence and the program to run after, each a file of the payload.
void resolve_author_files(const toml::table& table, Manifest& manifest, Problems& problems) {
    AuthorFields& author = manifest.author;
    problems.check([&] {
        std::string licence = optional_text(table, "licence", "licence");
        std::string license = optional_text(table, "license", "license");
        if (!licence.empty() && !license.empty())
            throw ManifestError("license: give the licence once, as licence or as license");
        const std::string field = licence.empty() ? "license" : "licence";
        if (licence.empty()) licence = license;
        if (licence.empty()) return;
        const ManifestFile* file = file_at(manifest.files, payload_path(licence));
        if (file == nullptr)
            throw ManifestError(
                field + ": \"" + printable(licence) +
                "\" is none of the files; the licence is a file of the installation");
        author.licence = relative_path(file->folder, file->name);
        if (file->source.empty()) return; // import: the archive's member, not read here
        author.licence_text = read_bytes(file->source, field, licence_text_limit);
        manifest.read_paths.push_back(file->source);
    });
    problems.check([&] {
        std::string run = optional_text(table, "run", "run");
        std::size_t start = run.find_first_not_of(" \t");
        if (start == std::string::npos) {
            if (table.get("run") != nullptr) throw ManifestError("run: names no program");
            return;
        }
        std::size_t end = std::min(run.find_first_of(" \t", start), run.size());
        std::string program = run.substr(start, end - start);
        std::string arguments = end < run.size() ? run.substr(end + 1) : "";
        arguments.erase(0, std::min(arguments.find_first_not_of(" \t"), arguments.size()));
        while (!arguments.empty() && (arguments.back() == ' ' || arguments.back() == '\t'))
            arguments.pop_back();
        std::vector<char> words(run.size() + 2);
        if (split_arguments(run.c_str(), words.data(), std::uint32_t(words.size())) < 0)
            throw ManifestError("run: \"" + printable(run) +
                                "\" has a quote not closed, a control character or one of < > |; "
                                "the program is started with no shell");
        const ManifestFile* file = file_at(manifest.files, payload_path(program));
        if (file == nullptr)
            throw ManifestError("run: \"" + printable(program) +
                                "\" is none of the files; only a program of the installation runs");
        if (!file->executable && !dos_program_name(file->name))
            throw ManifestError("run: " + printable(relative_path(file->folder, file->name)) +
                                " is not a program: give it executable = true (or a DOS "
                                "program's .EXE, .COM or .BAT)");
        author.run_program = relative_path(file->folder, file->name);
        author.run_arguments = arguments;
        std::size_t length = author.run_program.size() + 1 + arguments.size();
        if (length > run_arguments_limit)
            throw ManifestError("run: " + std::to_string(length) + " characters, at most " +
                                std::to_string(run_arguments_limit) + " fit");
    });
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
                      std::vector<std::string>& warnings, long long latest) {
    entry.mode = std::uint16_t(info.st_mode & 0777);
    if ((info.st_mode & 07000) != 0 && !S_ISLNK(info.st_mode))
        warnings.push_back(shown + ": its setuid, setgid or sticky bit is not packed (an "
                                   "installer never sets them)");
    entry.seconds = info.st_mtim.tv_sec;
    entry.nanoseconds = std::uint32_t(info.st_mtim.tv_nsec);
    // Reproducible builds clamp what the sources say to SOURCE_DATE_EPOCH.
    if (latest >= 0 && entry.seconds > latest) {
        entry.seconds = latest;
        entry.nanoseconds = 0;
    }
    entry.executable = (info.st_mode & S_IXUSR) != 0;
    std::string moved = dos_date_time(entry.seconds, &entry.date, &entry.time);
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

// `where`, where given, says for each entry where the manifest gives it ("FILE:LINE:COLUMN: file
// 2 (bin/frobctl): "), which its errors are prefixed with.
void check_payload_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                          Problems& problems, std::vector<std::string>* warnings,
                          const std::vector<std::string>* where = nullptr) {
    problems.check([&] {
        check_length(header.title_text, field_text_limit(header_field::title_text), "title");
    });
    // The prompt's field shows destination_text_limit characters: "C:" and the directory must
    // fit whole.
    problems.check([&] {
        check_length(header.default_dir, default_dir_limit, "default_dir");
        check_default_dir(header.default_dir);
    });
    problems.check([&] {
        check_length(header.completion_text, field_text_limit(header_field::completion_text),
                     "completion_text");
    });
    problems.check([&] {
        check_length(header.failure_text, field_text_limit(header_field::failure_text),
                     "failure_text");
    });
    problems.check([&] {
        check_length(header.closing_text, field_text_limit(header_field::closing_text), "closing");
    });
    problems.check([&] {
        check_length(header.readme_name, field_text_limit(header_field::readme_name), "readme");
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
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const EntryRecord& entry = entries[index];
        const std::size_t errors_before = problems.errors.size();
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
            // A name one bit from it, too: installers take such a record for damage.
            if (dos_upper(entry.name) == folder_table_name ||
                dos_upper(entry.name) == linux_names_record_name ||
                near_folder_table_name(dos_upper(entry.name).c_str()))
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
        problems.check([&] {
            check_length(entry.description, field_text_limit(record_field::description),
                         where != nullptr ? "description" : "description of " + printable(path));
        });
        if (where != nullptr)
            for (std::size_t e = errors_before; e < problems.errors.size(); ++e)
                problems.errors[e] = (*where)[index] + problems.errors[e];
        total += entry.uncompressed_size;
    }
    problems.check([&] { check_total_size(total); });
}

} // namespace

void check_payload_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                          std::vector<std::string>* warnings) {
    Problems problems;
    check_payload_limits(header, entries, problems, warnings);
    problems.raise();
}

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
                    take_source_info(followed, printable(file.source), file, manifest.warnings,
                                     manifest.source_date_epoch);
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

Manifest load_manifest(const std::string& path, bool sources_needed) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        throw ManifestError(place_of(path, error.source()) + std::string(error.description()));
    }
    Problems problems;
    std::filesystem::path base = std::filesystem::path(path).parent_path();
    long long source_date_epoch = -1;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        errno = 0;
        source_date_epoch = std::strtoll(epoch, &end, 10);
        if (*end != '\0' || errno != 0 || source_date_epoch < 0 || !std::isdigit(u8(*epoch)))
            throw ManifestError("SOURCE_DATE_EPOCH: \"" + printable(epoch) +
                                "\" is not a number of seconds since 1970");
    }
    for (const auto& [key, node] : table) {
        (void)node;
        if (!top_level_keys.count(std::string(key.str())))
            problems.errors.push_back(std::string(key.str()) + ": not a field of the manifest");
    }
    Manifest manifest;
    manifest.source_date_epoch = source_date_epoch;
    HeaderFields& h = manifest.header;
    auto text_field = [&](const char* key, std::string* out) {
        problems.check([&] { *out = optional_text(table, key, key); });
    };
    text_field("title", &h.title_text);
    text_field("default_dir", &h.default_dir);
    text_field("completion_text", &h.completion_text);
    text_field("failure_text", &h.failure_text);
    text_field("readme", &h.readme_name);
    problems.check([&] {
        std::string& version = manifest.author.version;
        version = optional_text(table, "version", "version");
        check_length(version, version_limit, "version");
        for (char c : version)
            if (u8(c) < 0x20 || c == 0x7F)
                throw ManifestError("version: holds a control character");
    });
    problems.check([&] {
        manifest.destination = optional_string(table, "destination", "destination");
        if (table.contains("destination")) check_destination(manifest.destination);
    });
    h.overwrite_mode = overwrite_ask;
    problems.check([&] {
        std::string overwrite = optional_text(table, "overwrite", "overwrite");
        if (overwrite.empty() || overwrite == "ask")
            h.overwrite_mode = overwrite_ask;
        else if (overwrite == "never")
            h.overwrite_mode = overwrite_never;
        else if (overwrite == "always")
            h.overwrite_mode = overwrite_always;
        else
            throw ManifestError("overwrite: \"" + overwrite +
                                "\" is not \"never\", \"always\" or \"ask\"");
    });

    for (std::size_t i = 0; i < intro_screen_size; i += 2) {
        h.intro_screen[i] = ' ';
        h.intro_screen[i + 1] = 0x07;
    }
    problems.check([&] {
        std::string intro = optional_string(table, "intro", "intro");
        // Without a picture of its own the installer still opens on one, never on a blank
        // screen that waits for a key.
        if (intro.empty()) {
            h.intro_screen = default_intro(h.title_text, manifest.author.version);
            return;
        }
        std::vector<std::string> cut;
        Bytes art = read_bytes(base / intro, "intro", max_intro_file);
        if (art.size() != h.intro_screen.size())
            art = with_placeholders(art, h.title_text, manifest.author.version);
        h.intro_screen = intro_from_file(art, &cut);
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
        if (readable)
            take_source_info(info, shown_name, entry, manifest.warnings, source_date_epoch);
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
        bool timed = false;
        problems.check([&] {
            const toml::node* node = file.get("date");
            if (node == nullptr) return;
            std::string date;
            if (const auto* value = node->as_date()) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(value->get().year),
                              int(value->get().month), int(value->get().day));
                date = text;
            } else if (node->is_string()) {
                date = node->as_string()->get();
            } else {
                throw ManifestError("date of " + shown_name +
                                    ": must be a date, such as 1994-06-15 or \"1994-06-15\"");
            }
            entry.date = parse_date(date, "date of " + shown_name);
            dated = true;
        });
        problems.check([&] {
            const toml::node* node = file.get("time");
            if (node == nullptr) return;
            std::string time;
            if (const auto* value = node->as_time()) {
                char text[16];
                std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(value->get().hour),
                              int(value->get().minute), int(value->get().second));
                time = text;
            } else if (node->is_string()) {
                time = node->as_string()->get();
            } else {
                throw ManifestError("time of " + shown_name +
                                    ": must be a time, such as 10:00:00 or \"10:00:00\"");
            }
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
    // Each file's place and which one it is, for its errors now and for those found below.
    std::size_t files_given = 0, trees_given = 0;
    for (const auto& [item, tree] : items) {
        const std::size_t errors_before = problems.errors.size();
        const std::size_t files_before = manifest.files.size();
        const std::string source = optional_string(*item, "source", "source");
        const std::string label = std::string(tree ? "tree " : "file ") +
                                  std::to_string(tree ? ++trees_given : ++files_given) +
                                  (source.empty() ? "" : " (" + printable(source) + ")");
        if (tree)
            add_tree(*item, base, manifest, problems, dos_empty_folders);
        else
            add_file(*item, manifest.files.size());
        for (std::size_t e = errors_before; e < problems.errors.size(); ++e)
            problems.errors[e] = placed_error(problems.errors[e], path, *item, label);
        for (std::size_t i = files_before; i < manifest.files.size(); ++i)
            manifest.files[i].place = place_of(path, item->source()) + label + ": ";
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
    if (sources_needed && manifest.files.empty())
        problems.errors.push_back(
            "file: the installation has no files: give a [[file]] or a [[tree]] that brings one");
    if (const toml::node* title = table.get("title");
        title == nullptr || (title->is_string() && title->as_string()->get().empty()))
        problems.errors.push_back("title: the installation needs one, for its screens");
    resolve_author_files(table, manifest, problems);
    // Every limit is checked here, before a file is read or compressed.
    std::vector<EntryRecord> entries;
    std::vector<std::string> entry_where;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestFile& file = manifest.files[i];
        if (file.name.empty()) continue; // its error is reported already
        entry_where.push_back(file.place);
        EntryRecord entry;
        entry.name = file.name;
        entry.folder = file.folder;
        entry.description = file.description;
        entries.push_back(std::move(entry));
    }
    check_payload_limits(h, entries, problems, &manifest.warnings, &entry_where);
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
    // The rest are the manifest's own fields: each at its key's place, or at the file's name.
    for (std::string& error : problems.errors) {
        if (error.rfind(path + ":", 0) == 0) continue;
        std::size_t colon = error.find(": ");
        std::string place =
            colon == std::string::npos ? "" : key_place(path, table, error.substr(0, colon));
        error = (place.empty() ? path + ": " : place) + error;
    }
    problems.raise();
    return manifest;
}

} // namespace pack
