#include "pack/linux_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/manifest_internal.h"
#include "pack/names.h"
#include "payload/folder_table.h"
#include "payload/layout.h"
#include "payload/linux_names.h"
#include "platform/cp437.h"
#include "platform/text.h"

namespace pack {

namespace {

// The code point at `*i`, advancing past it; 0xFFFFFFFF for bytes that are not UTF-8 (overlong
// forms, surrogates and values past U+10FFFF included).
std::uint32_t next_code_point(const std::string& s, std::size_t* i) {
    const auto byte = [&](std::size_t k) { return std::uint32_t(std::uint8_t(s[k])); };
    std::uint32_t c = byte(*i);
    if (c < 0x80) return c;
    const int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0 || c > 0xF4 || *i + std::size_t(extra) >= s.size()) return 0xFFFFFFFF;
    c &= 0x3Fu >> extra;
    for (int k = 1; k <= extra; ++k) {
        const std::uint32_t next = byte(*i + std::size_t(k));
        if ((next & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = c << 6 | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
    *i += std::size_t(extra);
    return c;
}

std::string hex_byte(std::uint8_t byte) {
    const char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

// The characters a DOS name may hold, as code page 437 in upper case: every other one is left
// out of an alias.
bool alias_character(std::uint8_t c) {
    if (c <= 0x20 || c == 0x7F) return false;
    for (const char* refused = "\"*+,./:;<=>?[\\]|"; *refused != '\0'; ++refused)
        if (std::uint8_t(*refused) == c) return false;
    return true;
}

// The name in code page 437 in upper case, each character without a glyph there left out (or
// `missing` set where it is given).
std::string cp437_upper(const std::string& utf8, bool* missing = nullptr) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        std::uint32_t c = next_code_point(utf8, &i);
        std::uint8_t byte = c == 0xFFFFFFFF ? 0
                            : c < 0x80      ? std::uint8_t(c)
                                            : cp437_from_unicode(c, 0);
        if (byte == 0) {
            if (missing != nullptr) *missing = true;
            continue;
        }
        out += ascii_upper(char(byte));
    }
    return out;
}

std::string alias_part(const std::string& cp437, std::size_t most) {
    std::string out;
    for (char c : cp437)
        if (out.size() < most && alias_character(std::uint8_t(c))) out += c;
    return out;
}

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

void put_u16(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

void put_entry(Bytes& out, LinuxKind kind, const std::string& path, std::uint16_t mode,
               long long seconds, std::uint32_t nanoseconds) {
    out.push_back(kind);
    put_u16(out, mode);
    put_u32(out, std::uint32_t(std::uint64_t(seconds)));
    put_u32(out, std::uint32_t(std::uint64_t(seconds) >> 32));
    put_u32(out, nanoseconds);
    put_u16(out, std::uint32_t(path.size()));
    out.insert(out.end(), path.begin(), path.end());
}

} // namespace

bool valid_utf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (next_code_point(bytes, &i) == 0xFFFFFFFF) return false;
    return true;
}

std::string escaped_name(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::size_t start = i;
        std::uint32_t c = next_code_point(bytes, &i);
        if (c == 0xFFFFFFFF || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            for (std::size_t k = start; k <= (c == 0xFFFFFFFF ? start : i); ++k)
                out += hex_byte(std::uint8_t(bytes[k]));
        else
            out.append(bytes, start, i - start + 1);
    }
    return out;
}

std::string linux_path_problem(const std::string& path) {
    if (path.empty()) return "is empty";
    if (path.find('\0') != std::string::npos) return "holds a NUL byte";
    if (!valid_utf8(path)) return "is not UTF-8";
    if (path.size() > linux_path_limit)
        return "is " + std::to_string(path.size()) + " bytes long, at most " +
               std::to_string(linux_path_limit) + " fit";
    if (path.front() == '/') return "begins with '/': it must lie inside the destination";
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = std::min(path.find('/', at), path.size());
        std::string level = path.substr(at, end - at);
        if (level.empty()) return "has an empty level (two '/' together, or one at the end)";
        if (level == "." || level == "..") return "has a level \"" + level + "\"";
        if (level.size() > linux_level_limit)
            return "has a level of " + std::to_string(level.size()) + " bytes, at most " +
                   std::to_string(linux_level_limit) + " fit";
        at = end + 1;
    }
    return "";
}

std::string link_target_problem(const std::string& link_path, const std::string& target) {
    if (target.empty()) return "is empty";
    if (target.find('\0') != std::string::npos) return "holds a NUL byte";
    if (target.size() > linux_path_limit)
        return "is " + std::to_string(target.size()) + " bytes long, at most " +
               std::to_string(linux_path_limit) + " fit";
    if (target.front() == '/') return "is absolute";
    if (!linux_target_valid(link_path.data(), std::uint32_t(link_path.size()), target.data(),
                            std::uint32_t(target.size())))
        return "leads out of the destination (or climbs with \"..\" after a name)";
    return "";
}

std::vector<std::string> dos_aliases(const std::vector<std::string>& names) {
    std::vector<std::string> aliases(names.size());
    std::set<std::string> taken;
    for (std::size_t i = 0; i < names.size(); ++i) {
        bool missing = false;
        std::string exact = cp437_upper(names[i], &missing);
        if (!missing && plain_dos_name(exact) && taken.insert(exact).second) aliases[i] = exact;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!aliases[i].empty()) continue;
        // The extension is what follows the last full stop, unless that stop begins the name
        // (".config" has none); each part keeps only the characters DOS takes.
        const std::string& name = names[i];
        std::size_t dot = name.rfind('.');
        if (dot == 0 || name.find_first_not_of('.') > dot) dot = std::string::npos;
        std::string extension =
            dot == std::string::npos ? "" : alias_part(cp437_upper(name.substr(dot + 1)), 3);
        std::string basis =
            alias_part(cp437_upper(dot == std::string::npos ? name : name.substr(0, dot)), 8);
        if (basis.empty()) basis = "_";
        for (unsigned n = 1;; ++n) {
            std::string tail = "~" + std::to_string(n);
            std::string alias = basis.substr(0, 8 - std::min<std::size_t>(tail.size(), 7)) + tail +
                                (extension.empty() ? "" : "." + extension);
            if (taken.insert(alias).second) {
                aliases[i] = alias;
                break;
            }
        }
    }
    return aliases;
}

void give_aliases(Manifest& manifest) {
    Problems problems;
    std::set<std::string> paths;
    auto check_path = [&](const std::string& path, const char* kind) {
        problems.check([&] {
            std::string problem = linux_path_problem(path);
            if (!problem.empty())
                throw ManifestError(std::string(kind) + " \"" + escaped_name(path) + "\" " +
                                    problem);
            if (!paths.insert(path).second)
                throw ManifestError(std::string(kind) + " \"" + escaped_name(path) +
                                    "\" appears twice");
        });
    };
    std::map<std::string, LinuxFolder> folders;
    for (const LinuxFolder& folder : manifest.linux_folders) {
        check_path(folder.path, "folder");
        folders[folder.path] = folder;
    }
    for (const ManifestFile& file : manifest.files) check_path(file.linux_path, "name");
    for (const ManifestFile& link : manifest.links) {
        check_path(link.linux_path, "link");
        problems.check([&] {
            std::string problem = link_target_problem(link.linux_path, link.target);
            if (!problem.empty())
                throw ManifestError("link \"" + escaped_name(link.linux_path) +
                                    "\": its target \"" + escaped_name(link.target) + "\" " +
                                    problem);
        });
    }
    // Parents of everything, made where nothing gave them: dated by the newest thing in them.
    std::set<std::string> implied;
    auto add_parents = [&](const std::string& path, long long seconds, std::uint32_t nanoseconds) {
        for (std::string parent = parent_of(path); !parent.empty(); parent = parent_of(parent)) {
            auto [it, added] = folders.try_emplace(parent);
            if (added) {
                it->second.path = parent;
                it->second.seconds = seconds;
                it->second.nanoseconds = nanoseconds;
                implied.insert(parent);
            } else if (implied.count(parent) &&
                       std::pair(seconds, nanoseconds) >
                           std::pair(it->second.seconds, it->second.nanoseconds)) {
                it->second.seconds = seconds;
                it->second.nanoseconds = nanoseconds;
            }
        }
    };
    for (const ManifestFile& file : manifest.files)
        add_parents(file.linux_path, file.seconds, file.nanoseconds);
    for (const ManifestFile& link : manifest.links)
        add_parents(link.linux_path, link.seconds, link.nanoseconds);
    for (const auto& [path, folder] : folders)
        add_parents(path, folder.seconds, folder.nanoseconds);
    // A file or link where a folder must be: something is put beneath it.
    for (const ManifestFile& file : manifest.files)
        if (folders.count(file.linux_path))
            problems.errors.push_back("name \"" + escaped_name(file.linux_path) +
                                      "\" is a file, and a folder of the same name is needed");
    for (const ManifestFile& link : manifest.links)
        if (folders.count(link.linux_path))
            problems.errors.push_back("link \"" + escaped_name(link.linux_path) +
                                      "\" stands where a folder of the same name is needed");
    problems.raise();

    // Each folder's names that take a place in the DOS view (links take none), by their bytes.
    std::map<std::string, std::vector<std::string>> children;
    for (const auto& [path, folder] : folders) children[parent_of(path)].push_back(leaf_of(path));
    for (const ManifestFile& file : manifest.files)
        children[parent_of(file.linux_path)].push_back(leaf_of(file.linux_path));
    std::map<std::string, std::string> alias_of; // a Linux path to its 8.3 path
    for (auto& [parent, names] : children) {
        std::sort(names.begin(), names.end());
        std::vector<std::string> aliases = dos_aliases(names);
        for (std::size_t i = 0; i < names.size(); ++i)
            alias_of[parent.empty() ? names[i] : parent + "/" + names[i]] = aliases[i];
    }
    // Parents sort before their children, so each folder's own alias path is known first.
    std::map<std::string, std::string> dos_folder;
    manifest.linux_folders.clear();
    for (const auto& [path, folder] : folders) {
        const std::string parent = parent_of(path);
        const std::string dos =
            parent.empty() ? alias_of[path] : dos_folder[parent] + "\\" + alias_of[path];
        dos_folder[path] = dos;
        manifest.linux_folders.push_back(folder);
        if (dos.size() > folder_path_limit)
            problems.errors.push_back("folder \"" + escaped_name(path) + "\": its 8.3 form " + dos +
                                      " is " + std::to_string(dos.size()) +
                                      " characters, a DOS installer takes " +
                                      std::to_string(folder_path_limit));
        else
            manifest.empty_folders.push_back(dos);
    }
    for (ManifestFile& file : manifest.files) {
        file.folder = dos_folder[parent_of(file.linux_path)];
        file.name = alias_of[file.linux_path];
        file.executable = (file.mode & 0100) != 0;
    }
    problems.raise();
}

Bytes linux_names_bytes(const Manifest& manifest) {
    Bytes out = {'V', 'L', 'N', 'X'};
    put_u16(out, linux_names_version);
    put_u32(out, std::uint32_t(manifest.linux_folders.size()));
    put_u32(out, std::uint32_t(manifest.files.size()));
    put_u32(out, std::uint32_t(manifest.links.size()));
    for (const LinuxFolder& folder : manifest.linux_folders)
        put_entry(out, linux_folder, folder.path, folder.mode, folder.seconds, folder.nanoseconds);
    for (const ManifestFile& file : manifest.files)
        put_entry(out, linux_file, file.linux_path, file.mode, file.seconds, file.nanoseconds);
    for (const ManifestFile& link : manifest.links) {
        put_entry(out, linux_link, link.linux_path, link.mode, link.seconds, link.nanoseconds);
        put_u16(out, std::uint32_t(link.target.size()));
        out.insert(out.end(), link.target.begin(), link.target.end());
    }
    if (out.size() > linux_names_max_size)
        throw std::runtime_error("the Linux names take " + std::to_string(out.size()) +
                                 " bytes, at most " + std::to_string(linux_names_max_size) +
                                 " fit");
    return out;
}

Bytes linux_names_section_bytes(const Manifest& manifest) {
    std::string text;
    if (!manifest.links.empty()) text = "\r\nLeft out, as DOS has no symbolic links:\r\n";
    for (std::size_t i = 0; i < manifest.links.size() && i < linux_names_links_shown; ++i) {
        std::string shown;
        const std::string& path = manifest.links[i].linux_path;
        for (std::size_t k = 0; k < path.size(); ++k) {
            std::uint32_t c = next_code_point(path, &k);
            std::uint8_t byte = c == 0xFFFFFFFF ? '?'
                                : c < 0x80      ? std::uint8_t(c < 0x20 ? '?' : c)
                                                : cp437_from_unicode(c, '?');
            shown += char(byte);
        }
        // The screen's row: a long path keeps its end, where the link's own name is.
        if (shown.size() > 72) shown = "..." + shown.substr(shown.size() - 69);
        text += "  " + shown + "\r\n";
    }
    if (manifest.links.size() > linux_names_links_shown)
        text += "  and " + std::to_string(manifest.links.size() - linux_names_links_shown) +
                " more\r\n";
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::vector<EntryRecord> with_linux_names(std::vector<EntryRecord> entries,
                                          const Manifest& manifest) {
    Bytes names = linux_names_bytes(manifest);
    EntryRecord record;
    record.name = linux_names_record_name;
    record.description = "Linux names of this installation";
    record.uncompressed_size = std::uint32_t(names.size());
    record.crc = compress::crc16(names);
    record.file_date = 1 << 5 | 1; // 1980-01-01, so that the same input packs the same bytes
    record.stream = compress::encode_lh5(names, compress::EncodeOptions{});
    entries.insert(entries.begin(), std::move(record));
    return entries;
}

TableSections linux_names_sections(const Manifest& manifest) {
    return TableSections{{linux_names_section, linux_names_section_bytes(manifest)}};
}

} // namespace pack
