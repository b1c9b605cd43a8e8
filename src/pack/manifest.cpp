#include "pack/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <toml++/toml.h>

#include "pack/installer_reader.h"
#include "pack/intro_art.h"
#include "platform/cp437.h"

namespace pack {

namespace {

Bytes read_bytes(const std::filesystem::path& path, const std::string& field) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ManifestError(field + ": " + path.string() + " is not a file that can be read");
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(std::size_t(info.st_size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in) throw ManifestError(field + ": cannot read " + path.string());
    return bytes;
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
                                              "intro",        "closing",     "file"};
const std::set<std::string> file_keys = {"source", "name", "description", "date", "time"};

std::string optional_text(const toml::table& table, const std::string& key,
                          const std::string& field) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return "";
    if (!node->is_string()) throw ManifestError(field + ": must be a text");
    return to_cp437(node->as_string()->get(), field);
}

std::uint16_t parse_date(const std::string& text, const std::string& field) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
        year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31)
        throw ManifestError(field + ": \"" + text +
                            "\" is not a date from 1980-01-01 to 2107-12-31 (YYYY-MM-DD)");
    return std::uint16_t((year - 1980) << 9 | month << 5 | day);
}

std::uint16_t parse_time(const std::string& text, const std::string& field) {
    int hour = 0, minute = 0, second = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail) != 3 ||
        hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
        throw ManifestError(field + ": \"" + text + "\" is not a time (HH:MM:SS)");
    return std::uint16_t(hour << 11 | minute << 5 | second / 2);
}

} // namespace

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

void dos_date_time(long long unix_time, std::uint16_t* date, std::uint16_t* time) {
    std::time_t t = std::time_t(unix_time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
        *date = 1 << 5 | 1;
        *time = 0;
        return;
    }
    if (local.tm_year > 207) local.tm_year = 207;
    *date = std::uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    *time = std::uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

namespace {

void check_total_size(unsigned long long total) {
    if (total > 0xFFFFFFFFull)
        throw ManifestError("file: the files add up to more than 4 GiB - 1 bytes");
}

} // namespace

void check_payload_limits(const HeaderFields& header, const std::vector<EntryFields>& entries) {
    check_length(header.title_text, 79, "title");
    // The prompt's field shows 57 characters: "C:" and the directory must fit whole.
    check_length(header.default_dir, 55, "default_dir");
    check_length(header.completion_text, 79, "completion_text");
    check_length(header.failure_text, 79, "failure_text");
    check_length(header.readme_name, 79, "readme");
    check_length(header.closing_text, 1999, "closing");
    if (!header.readme_name.empty()) {
        std::string rest = header.readme_name;
        for (std::size_t at = 0; at <= rest.size();) {
            std::size_t end = rest.find('\\', at);
            if (end == std::string::npos) end = rest.size();
            if (!plain_dos_name(rest.substr(at, end - at)))
                throw ManifestError(
                    "readme: \"" + printable(rest) +
                    "\" is not a relative path of DOS 8.3 names joined by backslashes");
            at = end + 1;
        }
    }
    std::set<std::string> names;
    unsigned long long total = 0;
    for (const EntryFields& entry : entries) {
        if (!plain_dos_name(entry.name))
            throw ManifestError("name: \"" + printable(entry.name) + "\" is not a DOS 8.3 name");
        if (!names.insert(dos_upper(entry.name)).second)
            throw ManifestError("name: \"" + printable(entry.name) + "\" appears twice");
        check_length(entry.description, 49, "description of " + entry.name);
        total += entry.uncompressed_size;
        check_total_size(total);
    }
}

Manifest load_manifest(const std::string& path) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        throw ManifestError(std::string(error.description()) + " (line " +
                            std::to_string(error.source().begin.line) + ")");
    }
    std::filesystem::path base = std::filesystem::path(path).parent_path();
    for (const auto& [key, node] : table) {
        (void)node;
        if (!top_level_keys.count(std::string(key.str())))
            throw ManifestError(std::string(key.str()) + ": not a field of the manifest");
    }
    Manifest manifest;
    HeaderFields& h = manifest.header;
    h.title_text = optional_text(table, "title", "title");
    h.default_dir = optional_text(table, "default_dir", "default_dir");
    h.completion_text = optional_text(table, "completion_text", "completion_text");
    h.failure_text = optional_text(table, "failure_text", "failure_text");
    h.readme_name = optional_text(table, "readme", "readme");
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

    std::string intro = optional_text(table, "intro", "intro");
    if (!intro.empty()) {
        h.intro_screen = intro_from_file(read_bytes(base / intro, "intro"));
        manifest.read_paths.push_back((base / intro).string());
    } else {
        for (std::size_t i = 0; i < 4000; i += 2) {
            h.intro_screen[i] = ' ';
            h.intro_screen[i + 1] = 0x07;
        }
    }
    std::string closing = optional_text(table, "closing", "closing");
    if (!closing.empty()) {
        Bytes text = read_bytes(base / closing, "closing");
        manifest.read_paths.push_back((base / closing).string());
        for (std::uint8_t c : text) {
            if (c == 0) throw ManifestError("closing: the text holds a NUL byte");
            if (c == '\n' && (h.closing_text.empty() || h.closing_text.back() != '\r'))
                h.closing_text += '\r';
            h.closing_text += char(c);
        }
    }

    unsigned long long total_size = 0;
    if (const toml::node* files = table.get("file")) {
        const toml::array* list = files->as_array();
        if (list == nullptr) throw ManifestError("file: must be a list of [[file]] tables");
        for (const toml::node& item : *list) {
            const toml::table* file = item.as_table();
            if (file == nullptr) throw ManifestError("file: must be a list of [[file]] tables");
            for (const auto& [key, node] : *file) {
                (void)node;
                if (!file_keys.count(std::string(key.str())))
                    throw ManifestError("file." + std::string(key.str()) +
                                        ": not a field of a file");
            }
            ManifestFile entry;
            entry.source = optional_text(*file, "source", "file.source");
            if (entry.source.empty()) throw ManifestError("file.source: every file needs one");
            std::filesystem::path source = base / entry.source;
            struct stat info;
            if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                throw ManifestError("file.source: cannot read " + source.string());
            entry.source = source.string();
            entry.name = optional_text(*file, "name", "file.name");
            if (entry.name.empty()) {
                entry.name = dos_upper(std::filesystem::path(entry.source).filename().string());
            }
            entry.description = optional_text(*file, "description", "description of " + entry.name);
            dos_date_time(info.st_mtime, &entry.date, &entry.time);
            std::string date = optional_text(*file, "date", "file.date");
            if (!date.empty()) entry.date = parse_date(date, "date of " + entry.name);
            std::string time = optional_text(*file, "time", "file.time");
            if (!time.empty()) entry.time = parse_time(time, "time of " + entry.name);
            manifest.files.push_back(entry);
            total_size += std::uint64_t(info.st_size);
        }
    }
    // Every limit is checked here, before a file is read or compressed.
    std::vector<EntryFields> entries;
    for (const ManifestFile& file : manifest.files) {
        EntryFields entry;
        entry.name = file.name;
        entry.description = file.description;
        entries.push_back(std::move(entry));
    }
    check_payload_limits(h, entries);
    check_total_size(total_size);
    return manifest;
}

} // namespace pack
