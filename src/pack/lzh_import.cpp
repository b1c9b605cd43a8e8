#include "pack/lzh_import.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/command_support.h"
#include "pack/linux_tree.h"
#include "pack/lzh_decoder.h"
#include "pack/names.h"

namespace pack {

namespace {

constexpr std::uint16_t type_bits = 0170000;
constexpr std::uint16_t folder_type = 0040000;
constexpr std::uint16_t file_type = 0100000;
constexpr std::uint16_t link_type = 0120000;

std::uint32_t archive_time(long long seconds) {
    return seconds < 0 ? 0 : seconds > 0xFFFFFFFFll ? 0xFFFFFFFFu : std::uint32_t(seconds);
}

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A member as a tree entry: its path's levels ('/', '\\' and 0xFF all part them, as lhasa has
// it), whether it is a folder or a link, the link's target.
struct TreeMember {
    std::string path;
    bool folder = false;
    bool link = false;
    std::string target;
};

TreeMember tree_member(const LzhMember& member) {
    TreeMember out;
    std::string name = member.name;
    out.link = member.unix_mode && (*member.unix_mode & type_bits) == link_type;
    const std::size_t bar = name.find('|');
    if (member.method == "-lhd-" && bar != std::string::npos) {
        out.link = true;
        for (char c : name.substr(bar + 1)) out.target += c == '\xFF' ? '/' : c;
        // A directory header ends its last level with 0xFF, the target's too.
        while (out.target.size() > 1 && out.target.back() == '/') out.target.pop_back();
        name = name.substr(0, bar);
    }
    out.folder = member.method == "-lhd-" && !out.link;
    for (char c : name) out.path += c == '\\' || c == '\xFF' ? '/' : c;
    while (!out.path.empty() && out.path.back() == '/') out.path.pop_back();
    // "./" in front, as some archivers write it, says nothing.
    while (out.path.rfind("./", 0) == 0) out.path.erase(0, 2);
    return out;
}

// Why the link at `index` is left out of an import, or "" when it is kept: its target leads out
// of the destination, or another member goes in its place or beneath it (so that the link would
// lead that member elsewhere).
std::string link_left_out(const LzhArchive& archive, std::size_t index) {
    const TreeMember link = tree_member(archive.members[index]);
    std::string problem = link_target_problem(link.path, link.target);
    if (!problem.empty()) return "its target " + escaped_name(link.target) + " " + problem;
    for (std::size_t k = 0; k < archive.members.size(); ++k) {
        if (k == index) continue;
        const std::string other = tree_member(archive.members[k]).path;
        if (other == link.path) return "another member has its name";
        if (other.rfind(link.path + "/", 0) == 0) return "other members go beneath it";
    }
    return "";
}

} // namespace

void take_member_stream(const Bytes& archive, const LzhMember& member, const std::string& shown,
                        EntryRecord& entry) {
    const std::uint8_t* data = archive.data() + member.data_offset;
    if (member.method == "-lh5-") {
        entry.stream.assign(data, data + member.compressed_size);
    } else if (member.method == "-lh0-" || lzh_window_bits(member.method) != 0) {
        // Stored, or the same method over a wider window: decoded here, checked, and
        // compressed again as -lh5-, the installer's one method.
        Bytes bytes;
        if (member.method == "-lh0-") {
            if (member.compressed_size != member.original_size)
                throw std::runtime_error(shown + " is damaged: its sizes differ");
            bytes.assign(data, data + member.compressed_size);
        } else if (!decode_lzh_stream(data, member.compressed_size, lzh_window_bits(member.method),
                                      member.original_size, &bytes)) {
            throw std::runtime_error(shown + " is damaged");
        }
        if (compress::crc16(bytes) != member.crc)
            throw std::runtime_error(shown + " is damaged: its CRC-16 differs");
        if (!bytes.empty()) entry.stream = compress::encode_lh5(bytes);
    } else {
        throw std::runtime_error(shown + ": method " + printable(member.method) +
                                 " cannot be imported; only -lh0-, -lh5-, -lh6-, -lh7- "
                                 "and -lhd- members are");
    }
    if (entry.uncompressed_size == 0 && member.method != "-lh5-") entry.stream.clear();
}

void give_entry_stream(LzhOutMember& member, const Bytes& file, const EntryRecord& entry) {
    member.original_size = entry.uncompressed_size;
    member.crc = entry.crc;
    if (entry.uncompressed_size == 0) {
        member.method = "-lh0-"; // an empty file is stored: no stream to decode
        return;
    }
    member.method = "-lh5-";
    auto begin = file.begin() + std::ptrdiff_t(entry.stream_offset + stream_size_prefix);
    member.data.assign(begin, begin + std::ptrdiff_t(entry.compressed_size));
}

std::vector<LzhOutMember> linux_members(const InstallerContents& contents, const Bytes& file) {
    std::vector<LzhOutMember> members;
    // The folders first, each after its parent, as an archiver lists a tree.
    for (const LinuxRecord& folder : contents.linux_folders) {
        LzhOutMember member;
        member.directory = folder.path;
        member.method = "-lhd-";
        member.unix_mode = std::uint16_t(folder_type | folder.mode);
        member.unix_time = archive_time(folder.seconds);
        members.push_back(std::move(member));
    }
    for (std::size_t i = 0; i < contents.entries.size(); ++i) {
        const EntryRecord& entry = contents.entries[i];
        const LinuxRecord& record = contents.linux_files[i];
        LzhOutMember member;
        member.name = leaf_of(record.path);
        member.directory = parent_of(record.path);
        member.unix_mode = std::uint16_t(file_type | record.mode);
        member.unix_time = archive_time(record.seconds);
        give_entry_stream(member, file, entry);
        members.push_back(std::move(member));
    }
    for (const LinuxRecord& link : contents.linux_links) {
        LzhOutMember member;
        // As LHa for UNIX writes a link: "path|target" taken as one path, its last level the
        // name and the rest, the target's levels too, the directory; lhasa reads it so.
        const std::string whole = link.path + "|" + link.target;
        member.directory = parent_of(whole);
        member.name = leaf_of(whole);
        member.method = "-lhd-";
        member.unix_mode = std::uint16_t(link_type | 0777);
        member.unix_time = archive_time(link.seconds);
        members.push_back(std::move(member));
    }
    return members;
}

bool needs_linux_names(const LzhArchive& archive) {
    std::set<std::string> dos_paths;
    for (std::size_t index = 0; index < archive.members.size(); ++index) {
        TreeMember tree = tree_member(archive.members[index]);
        if (tree.link) {
            if (link_left_out(archive, index).empty()) return true;
            continue;
        }
        std::string dos;
        for (std::size_t at = 0; at <= tree.path.size() && !tree.path.empty();) {
            std::size_t end = std::min(tree.path.find('/', at), tree.path.size());
            std::string level = dos_upper(tree.path.substr(at, end - at));
            // "." and ".." are no names: the import refuses them, whichever names it keeps.
            if (level != ".." && level != "." && !plain_dos_name(level)) return true;
            dos += (dos.empty() ? "" : "\\") + level;
            at = end + 1;
        }
        if (!tree.folder && !dos_paths.insert(dos).second) return true;
    }
    return false;
}

std::size_t linux_file_count(const LzhArchive& archive) {
    std::size_t count = 0;
    for (const LzhMember& member : archive.members) {
        TreeMember tree = tree_member(member);
        if (!tree.folder && !tree.link) ++count;
    }
    return count;
}

Bytes import_linux_names(const LzhArchive& listing, const Bytes& archive, const Manifest& manifest,
                         const Bytes& stub, bool quiet) {
    Manifest tree;
    tree.header = manifest.header;
    tree.linux_names = true;
    std::vector<EntryRecord> entries;
    for (std::size_t index = 0; index < listing.members.size(); ++index) {
        const LzhMember& member = listing.members[index];
        TreeMember found = tree_member(member);
        const std::string shown = escaped_name(found.path);
        // A path that would climb out or starts at the root is refused outright.
        if (found.path.rfind('/', 0) == 0 ||
            ("/" + found.path + "/").find("/../") != std::string::npos)
            throw std::runtime_error("\"" + escaped_name(member.name) +
                                     "\" leaves the archive's directory");
        if (found.link) {
            std::string why = link_left_out(listing, index);
            if (!why.empty()) {
                if (!quiet)
                    std::fprintf(stderr,
                                 "vantrel: warning: %s is a symbolic link, which an installer "
                                 "cannot hold: %s; left out\n",
                                 shown.c_str(), why.c_str());
                continue;
            }
        }
        const long long seconds = member.unix_time ? *member.unix_time : [&] {
            std::tm local{};
            local.tm_year = int(member.dos_time >> 25) + 80;
            local.tm_mon = int(member.dos_time >> 21 & 15) - 1;
            local.tm_mday = int(member.dos_time >> 16 & 31);
            local.tm_hour = int(member.dos_time >> 11 & 31);
            local.tm_min = int(member.dos_time >> 5 & 63);
            local.tm_sec = int(member.dos_time & 31) * 2;
            local.tm_isdst = -1;
            return (long long)std::mktime(&local);
        }();
        // Permission bits only: a setuid, setgid or sticky bit is no installation's.
        std::uint16_t mode = member.unix_mode ? std::uint16_t(*member.unix_mode & 0777)
                             : found.folder   ? 0755
                                              : 0644;
        if (found.folder) {
            if (found.path.empty()) continue; // the archive's own directory
            LinuxFolder folder;
            folder.path = found.path;
            folder.mode = mode;
            folder.seconds = seconds;
            tree.linux_folders.push_back(folder);
            continue;
        }
        ManifestFile file;
        file.linux_path = found.path;
        file.mode = found.link ? 0777 : mode;
        file.seconds = seconds;
        file.link = found.link;
        file.target = found.target;
        if (found.link) {
            tree.links.push_back(file);
            continue;
        }
        EntryRecord entry;
        entry.uncompressed_size = member.original_size;
        entry.crc = member.crc;
        entry.file_date = std::uint16_t(member.dos_time >> 16);
        entry.file_time = std::uint16_t(member.dos_time);
        take_member_stream(archive, member, shown, entry);
        for (const ManifestFile& described : manifest.files)
            if (described.linux_path == found.path) entry.description = described.description;
        tree.files.push_back(file);
        entries.push_back(std::move(entry));
    }
    // Folders each after its parent, as the names' record lists them.
    std::sort(tree.linux_folders.begin(), tree.linux_folders.end(),
              [](const LinuxFolder& a, const LinuxFolder& b) { return a.path < b.path; });
    try {
        give_aliases(tree);
    } catch (const ManifestError& error) {
        throw std::runtime_error(std::string("the archive's names cannot be installed:\n") +
                                 error.what());
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = tree.files[i].name;
        entries[i].folder = tree.files[i].folder;
        entries[i].executable = tree.files[i].executable;
    }
    check_installer_limits(tree.header, entries, tree.empty_folders);
    Bytes installer = installer_bytes(
        stub, payload_bytes(tree.header,
                            with_folder_table(with_linux_names(entries, tree), tree.empty_folders,
                                              linux_names_sections(tree))));
    append_file_check(installer);
    return installer;
}

} // namespace pack
