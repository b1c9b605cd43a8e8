#include "pack/command_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "pack/commands.h"
#include "pack/folders.h"
#include "pack/manifest.h"
#include "pack/names.h"
#include "pack/output_file.h"
#include "payload/folder_table.h"

namespace pack {

namespace {

// The start of the payload's marker as a packer writes it; an installer holds it, a stub never
// does (it builds its own copy at run time).
const std::string payload_marker = "$$$V_START$$$";

} // namespace

// The bound of 2^48 bytes, 256 TiB, is there because the reader wants one; in practice it sets no
// limit.
Bytes read_all(const std::string& path) {
    return read_file_bounded(path, std::uint64_t(1) << 48);
}

void write_whole(const std::string& path, const Bytes& bytes, bool executable) {
    write_output(path, bytes.data(), bytes.size(), executable);
}

// Compares the files themselves, not the spelling of their paths, so a symbolic or hard link to an
// input is caught too. When the comparison fails, as it does for an output that doesn't exist yet,
// the result is false and the pair passes.
void refuse_output_over(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code error;
        if (std::filesystem::equivalent(output, input, error))
            throw std::runtime_error(output + " would replace " + input +
                                     ", which this command reads; name another output");
    }
}

void discard_chunk(const std::uint8_t*, std::size_t) {}

std::string file_count(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::FILE* report_stream(const std::string& output) {
    return standard_stream_named(output) == 1 ? stderr : stdout;
}

const std::vector<std::string> known_architectures = {"x86-64", "i386", "aarch64"};

std::string host_architecture() {
#if defined(__x86_64__)
    return "x86-64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i386";
#else
    return "";
#endif
}

std::string program_architecture(const Bytes& program) {
    // The ELF header's e_machine, little-endian as every processor here is.
    if (program.size() < 20 || !std::equal(program.begin(), program.begin() + 4,
                                           "\x7f"
                                           "ELF"))
        return "";
    switch (program[18] | program[19] << 8) {
    case 62:
        return "x86-64";
    case 3:
        return "i386";
    case 183:
        return "aarch64";
    default:
        return "";
    }
}

std::string program_system(const Bytes& program) {
    if (std::string arch = program_architecture(program); !arch.empty()) return arch + " Linux";
    if (program.size() >= 2 &&
        ((program[0] == 'M' && program[1] == 'Z') || (program[0] == 'Z' && program[1] == 'M')))
        return "MS-DOS";
    return "";
}

Bytes load_stub(const std::string& path, const std::string& arch) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        std::uint64_t(info.st_size) > max_stub_size)
        throw std::runtime_error("the stub " + path + " is " + std::to_string(info.st_size) +
                                 " bytes; the payload must begin by offset 74987, so at most " +
                                 std::to_string(max_stub_size) + " fit");
    Bytes stub = read_file_bounded(path, max_stub_size);
    // An installer would install its old payload, since the installer takes the first marker;
    // anything else is not a program at all.
    auto begins_with = [&](const std::string& magic) {
        return stub.size() >= magic.size() && std::equal(magic.begin(), magic.end(), stub.begin());
    };
    if (!begins_with("\x7f"
                     "ELF") &&
        !begins_with("MZ") && !begins_with("ZM"))
        throw std::runtime_error("the stub " + path +
                                 " is not a program (neither an ELF nor an MZ executable)");
    if (std::search(stub.begin(), stub.end(), payload_marker.begin(), payload_marker.end()) !=
        stub.end())
        throw std::runtime_error("the stub " + path +
                                 " already holds an installation payload: it is an installer, "
                                 "not a stub; name vantrel-sfx or vantrel-sfx.exe");
    if (!arch.empty() && program_architecture(stub) != arch) {
        const std::string system = program_system(stub);
        throw std::runtime_error(
            "the stub " + path + " is " +
            (system.empty() ? "for no processor known here" : "for " + system) + ", not for " +
            arch);
    }
    return stub;
}

// Gives each line of a message its own prefix, as select_entries() joins several complaints with
// newlines. For "a\nb" the pieces start at 0 and 2, and 4 is past the size of 3, which ends the
// loop. An empty message still prints one line. Returns 1 so that a command can return the call
// itself.
int fail(const std::string& message) {
    for (std::size_t at = 0; at <= message.size();) {
        std::size_t end = std::min(message.find('\n', at), message.size());
        std::fprintf(stderr, "vantrel: %s\n", message.substr(at, end - at).c_str());
        at = end + 1;
    }
    return 1;
}

void warn(const std::string& warning) {
    std::fprintf(stderr, "vantrel: warning: %s\n", warning.c_str());
}

std::string unknown_mode_text(std::uint16_t mode) {
    return "unknown (" + std::to_string(mode) + "); the installer asks, as for \"ask\"";
}

// Starts from every folder in the table and strikes out those that hold a file, directly or
// further down. Names are compared in upper case, so the case in table and record may differ.
std::vector<std::string> empty_folders(const InstallerContents& contents) {
    std::vector<std::string> empty = contents.folders;
    for (const EntryRecord& entry : contents.entries)
        for (std::size_t at = 0; at != std::string::npos && !entry.folder.empty();) {
            // Each round takes one level more: for A\B\C, `at` is 1, then 3, then npos, giving A,
            // A\B and the whole path, after which the loop ends.
            at = entry.folder.find('\\', at + 1);
            std::string level = dos_upper(entry.folder.substr(0, at));
            std::erase_if(empty, [&](const std::string& f) { return dos_upper(f) == level; });
        }
    return empty;
}

void check_installer_limits(const HeaderFields& header, const std::vector<EntryRecord>& entries,
                            const std::vector<std::string>& empty_folders) {
    check_payload_limits(header, entries);
    // A folder the installer would refuse makes it refuse the whole table.
    for (const std::string& folder : empty_folders)
        if (folder.size() > folder_path_limit || !plain_folder_path(folder))
            throw std::runtime_error("the folder \"" + printable(folder) +
                                     "\" is not a DOS path of at most " +
                                     std::to_string(folder_path_limit) + " characters");
    // One name cannot be a file and a folder in one destination: the folder is made first, and
    // the file would never be installed.
    std::set<std::string> folders;
    for (const std::string& folder : folders_of(entries, empty_folders))
        folders.insert(dos_upper(folder));
    for (const EntryRecord& entry : entries) {
        const std::string path = relative_path(entry.folder, entry.name);
        if (folders.count(dos_upper(path)) != 0)
            throw std::runtime_error("\"" + printable(path) +
                                     "\" is both a file and a folder; an installation can hold "
                                     "only one of them");
    }
}

Bytes build_installer(const Bytes& stub, const HeaderFields& header,
                      const std::vector<EntryRecord>& entries,
                      const std::vector<std::string>& empty_folders) {
    check_installer_limits(header, entries, empty_folders);
    Bytes installer =
        installer_bytes(stub, payload_bytes(header, with_folder_table(entries, empty_folders)));
    append_file_check(installer);
    return installer;
}

std::string default_stub(bool dos, const std::string& arch) {
    // The machine's own processor's is vantrel-sfx, another's vantrel-sfx-ARCH beside it.
    const bool own = arch.empty() || arch == host_architecture();
    const std::string name = dos ? "vantrel-sfx.exe" : own ? "vantrel-sfx" : "vantrel-sfx-" + arch;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot find where vantrel is: name the stub with --stub");
    const std::filesystem::path bin = self.parent_path();
    // Beside vantrel, or where the install puts the stubs (PREFIX/libexec/vantrel for
    // PREFIX/bin/vantrel).
    std::vector<std::filesystem::path> places = {bin / name, bin / VANTREL_INSTALLED_STUBS / name};
    // In the build tree (its directory is one of CMake's, with CMakeFiles), the stub that the
    // same build made, where it made it.
    if (std::filesystem::is_directory(bin / "CMakeFiles", error)) {
#ifdef VANTREL_BUILD_STUB
        if (!dos && own) places.push_back(bin / VANTREL_BUILD_STUB);
        if (!dos && !own)
            places.push_back(std::filesystem::path(bin / VANTREL_BUILD_STUB).parent_path() / name);
#endif
#ifdef VANTREL_BUILD_DOS_STUB
        if (dos) places.push_back(bin / VANTREL_BUILD_DOS_STUB);
#endif
    }
    for (const std::filesystem::path& place : places)
        if (std::filesystem::exists(place, error)) return place.lexically_normal().string();
    throw std::runtime_error("no " + name + " found beside vantrel or in " +
                             (bin / VANTREL_INSTALLED_STUBS).lexically_normal().string() +
                             ": name one with --stub");
}

} // namespace pack
