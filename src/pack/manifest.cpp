#include "pack/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <set>

#include <toml++/toml.h>

#include "pack/intro_art.h"
#include "pack/linux_tree.h"
#include "pack/manifest_internal.h"
#include "pack/names.h"
#include "payload/dos_name.h"
#include "payload/folder_table.h"
#include "payload/linux_names.h"
#include "platform/text.h"

namespace pack {

namespace {

// Puts the manifest field before the reader's message and turns it into a ManifestError, so that
// the failure is reported like the other problems of the manifest.
Bytes read_bytes(const std::filesystem::path& path, const std::string& field, std::uint64_t limit) {
    try {
        return read_file_bounded(path.string(), limit);
    } catch (const std::runtime_error& error) {
        throw ManifestError(field + ": " + error.what());
    }
}

const std::set<std::string> top_level_keys = {
    "title",   "default_dir", "completion_text", "failure_text",
    "readme",  "overwrite",   "intro",           "closing",
    "file",    "tree",        "version",         "licence",
    "license", "run",         "destination",     "names"};

// Real DOS reaches at most 64 characters with the drive; our installer reaches its own limit.
constexpr std::size_t real_dos_path_limit = 64;

// A closing text only grows as LF becomes CR LF; a file far over its limit is not read whole.
constexpr std::uint64_t max_closing_file = 64 << 10;

// The directory that the destination prompt offers after "C:". Without its leading backslash
// it would be relative to the current directory, with a drive it would read "C:C:\...", and a
// level that is not a DOS name cannot be made: each would fail only at the user's prompt.
void check_default_dir(const std::string& dir) {
    if (dir.empty()) return; // the prompt offers "C:" alone
    const std::string shown = "default_dir: \"" + printable(dir) + "\" ";
    // Tested before the backslash, so that "C:\GAMES" is told about its drive and not about how it
    // begins.
    if (dir.size() >= 2 && dir[1] == ':')
        throw ManifestError(shown + "names a drive; the prompt puts \"C:\" before it, so give "
                                    "the directory alone, such as \"\\GAMES\"");
    if (dir[0] != '\\')
        throw ManifestError(shown + "must begin with a backslash, such as \"\\" + printable(dir) +
                            "\"");
    if (dir == "\\") return; // the root
    // Starts after the leading backslash. For "\GAMES\DOS" the levels are 1 to 6 and 7 to 10; at
    // then becomes 11 and the loop ends. The <= lets a trailing backslash yield an empty last
    // level, which is tested like the others.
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

// Reads a whole regular file of at most limit bytes, or throws std::runtime_error with the
// descriptor closed. The limit holds even when the file grows while it is being read.
Bytes read_file_bounded(const std::string& path, std::uint64_t limit) {
    struct stat info;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one; S_ISREG then refuses both. Using fstat on the descriptor
    // means that the file tested is the file read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        throw std::runtime_error(path + " is not a file that can be read");
    }
    // Closes fd before it builds the exception, so it may be called only as part of a throw.
    auto too_large = [&](const std::string& size) {
        close(fd);
        return std::runtime_error(path + " is " + size + " bytes, at most " +
                                  std::to_string(limit) + " fit");
    };
    // Comes before the buffer is made, so that a huge file costs no memory.
    if (std::uint64_t(info.st_size) > limit) throw too_large(std::to_string(info.st_size));
    Bytes bytes(std::size_t(info.st_size));
    // Read as stat says, then on in small steps until the end: only a file that holds more
    // than its size in stat makes the buffer grow.
    std::uint8_t more[65536];
    // filled counts the bytes read so far. For a steady file of 100 bytes, the first reads fill
    // the buffer in place, and one more read into the spare array returns 0 and ends the loop.
    for (std::size_t filled = 0;;) {
        bool in_place = filled < bytes.size();
        ssize_t n = in_place ? read(fd, bytes.data() + filled, bytes.size() - filled)
                             : read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since close may change errno.
            int error = errno;
            close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) {
            // Cuts off the unfilled rest when the file turned out shorter than its size in stat.
            bytes.resize(filled);
            break;
        }
        if (!in_place) {
            // Tested before the insert, so the buffer does not grow past the limit.
            if (filled + std::size_t(n) > limit) throw too_large("over " + std::to_string(limit));
            bytes.insert(bytes.end(), more, more + n);
        }
        filled += std::size_t(n);
    }
    close(fd);
    return bytes;
}

namespace {

// The sum is taken in 64 bits, so that it can pass the 32-bit limit and be caught here instead of
// wrapping round.
void check_total_size(unsigned long long total) {
    if (total > 0xFFFFFFFFull)
        throw ManifestError("file: the files add up to more than 4 GiB - 1 bytes");
}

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

// For callers without a Problems object: gathers the errors and raises them together.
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

namespace {

// The header's fields and the author's texts beside them: title to overwrite, the intro picture
// and the closing text.
void read_header_fields(const toml::table& table, const std::filesystem::path& base,
                        Manifest& manifest, Problems& problems) {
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
        Bytes text = read_bytes(base / closing, "closing", max_closing_file);
        manifest.read_paths.push_back((base / closing).string());
        for (std::uint8_t c : text) {
            if (c == 0) throw ManifestError("closing: the text holds a NUL byte");
            if (c == '\n' && (h.closing_text.empty() || h.closing_text.back() != '\r'))
                h.closing_text += '\r';
            h.closing_text += char(c);
        }
    });
}

// [[file]] and [[tree]] tables in the order the manifest gives them: the table, and whether a tree.
std::vector<std::pair<const toml::table*, bool>> ordered_items(const toml::table& table,
                                                               Problems& problems) {
    std::vector<std::pair<const toml::table*, bool>> items;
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
    return items;
}

// How the payload names its files: "dos", "linux", or "auto" (decided once every name is known).
std::string names_rule_of(const toml::table& table, Problems& problems) {
    std::string names_rule = "auto";
    problems.check([&] {
        std::string rule = optional_string(table, "names", "names");
        if (rule.empty()) return;
        if (rule != "auto" && rule != "dos" && rule != "linux")
            throw ManifestError("names: \"" + printable(rule) +
                                "\" is not \"auto\", \"dos\" or \"linux\"");
        names_rule = rule;
    });
    return names_rule;
}

// Every limit of the payload, checked before a file is read or compressed.
void check_manifest_limits(Manifest& manifest, unsigned long long total_size, Problems& problems) {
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
    check_payload_limits(manifest.header, entries, problems, &manifest.warnings, &entry_where);
    for (const std::string& folder : manifest.empty_folders)
        problems.check([&] {
            std::size_t full = 2 + manifest.header.default_dir.size() + 1 + folder.size();
            if (folder.size() > folder_path_limit || full > installed_path_limit)
                throw ManifestError("tree: the folder \"" + printable(folder) +
                                    "\" makes a path of " + std::to_string(full) +
                                    " characters, the installer takes " +
                                    std::to_string(installed_path_limit));
        });
    problems.check([&] { check_total_size(total_size); });
}

// The errors that have no place yet are the manifest's own fields': each at its key's place, or
// at the file's name.
void place_errors(const std::string& path, const toml::table& table, Problems& problems) {
    for (std::string& error : problems.errors) {
        if (error.rfind(path + ":", 0) == 0) continue;
        std::size_t colon = error.find(": ");
        std::string place =
            colon == std::string::npos ? "" : key_place(path, table, error.substr(0, colon));
        error = (place.empty() ? path + ": " : place) + error;
    }
}

} // namespace

Manifest load_manifest(const std::string& path, bool sources_needed) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        throw ManifestError(place_of(path, error.source()) + std::string(error.description()));
    }
    Problems problems;
    const long long latest_date = source_date_epoch();
    for (const auto& [key, node] : table) {
        (void)node;
        if (!top_level_keys.count(std::string(key.str())))
            problems.errors.push_back(std::string(key.str()) + ": not a field of the manifest");
    }
    Manifest manifest;
    manifest.source_date_epoch = latest_date;
    const std::filesystem::path base = std::filesystem::path(path).parent_path();
    read_header_fields(table, base, manifest, problems);
    const auto items = ordered_items(table, problems);
    const FileContext context{base, sources_needed, names_rule_of(table, problems)};

    unsigned long long total_size = 0;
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
            add_tree(*item, context.base, manifest, problems, dos_empty_folders);
        else
            total_size +=
                read_file_table(*item, manifest.files.size(), context, manifest, problems);
        for (std::size_t e = errors_before; e < problems.errors.size(); ++e)
            problems.errors[e] = placed_error(problems.errors[e], path, *item, label);
        for (std::size_t i = files_before; i < manifest.files.size(); ++i)
            manifest.files[i].place = place_of(path, item->source()) + label + ": ";
    }
    manifest.names_rule = context.names_rule;
    decide_names(manifest, context.names_rule, dos_empty_folders, problems);
    if (manifest.linux_names) {
        // A read-me named by its Linux name is the file's alias in the header.
        std::string readme;
        problems.check([&] { readme = optional_string(table, "readme", "readme"); });
        for (const ManifestFile& file : manifest.files)
            if (!readme.empty() && file.linux_path == readme)
                manifest.header.readme_name = relative_path(file.folder, file.name);
    }
    if (sources_needed && manifest.files.empty())
        problems.errors.push_back(
            "file: the installation has no files: give a [[file]] or a [[tree]] that brings one");
    if (const toml::node* title = table.get("title");
        title == nullptr || (title->is_string() && title->as_string()->get().empty()))
        problems.errors.push_back("title: the installation needs one, for its screens");
    resolve_author_files(table, manifest, problems);
    check_manifest_limits(manifest, total_size, problems);
    place_errors(path, table, problems);
    problems.raise();
    return manifest;
}

} // namespace pack
