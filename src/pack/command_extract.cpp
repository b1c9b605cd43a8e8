// Extracting an installer's files into a host directory or onto standard output.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "pack/command_support.h"
#include "pack/commands.h"
#include "pack/extract_linux.h"
#include "pack/lzh_decoder.h"
#include "pack/manifest.h"
#include "pack/names.h"
#include "pack/output_file.h"
#include "payload/dos_name.h"
#include "platform/cp437.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/host_name.h"
#include "platform/posix/name_cache.h"
#include "platform/text.h"

namespace pack {

namespace {

// The name a DOS name has in a host directory, by the installer's own rule (host_name.h): its
// characters in UTF-8, matched to an existing entry whatever its case, else in lower case for a
// new file. The directory files go into is looked up through the name cache (`cached`); the
// folder levels above them are not. `absent` says whether no entry has the name in any case.
std::string host_name(const std::string& directory, const std::string& dos_name,
                      bool cached = false, bool* absent = nullptr) {
    std::string name;
    for (char c : dos_name) {
        char utf8[3];
        name.append(utf8, cp437_to_utf8(u8(c), utf8));
    }
    char found[PATH_MAX];
    const bool matched = match_host_entry(directory.c_str(), name.c_str(), found, sizeof found,
                                          cached, nullptr, nullptr, nullptr);
    if (absent != nullptr) *absent = !matched;
    if (matched) return found;
    for (char& c : name) c = ascii_lower(c);
    return name;
}

// The entries that the names select, in payload order. Names are DOS names or globs (* ? [...]),
// compared as DOS compares names, whatever their case; each must select at least one file.
std::vector<const EntryRecord*> select_entries(const InstallerContents& contents,
                                               const ExtractOptions& options,
                                               LinuxSelection* linux = nullptr) {
    std::vector<const EntryRecord*> selected;
    std::vector<std::string> patterns;
    for (const std::string& name : options.names) {
        std::string pattern = name;
        try { // the command line is UTF-8, the payload's names code page 437
            pattern = to_cp437(name, "name");
        } catch (const ManifestError&) {
        }
        patterns.push_back(dos_upper(pattern));
    }
    std::vector<bool> used(patterns.size(), false);
    // A payload of Linux names is chosen from by them too, as they are, globs and all.
    auto by_linux_name = [&](const std::string& path) {
        bool chosen = patterns.empty();
        for (std::size_t i = 0; i < patterns.size(); ++i)
            if (fnmatch(options.names[i].c_str(), path.c_str(), 0) == 0) chosen = used[i] = true;
        return chosen;
    };
    if (linux != nullptr && contents.has_linux_names) {
        for (std::size_t k = 0; k < contents.linux_folders.size(); ++k)
            if (patterns.empty()) linux->folders.push_back(k);
        for (std::size_t k = 0; k < contents.linux_links.size(); ++k)
            if (by_linux_name(contents.linux_links[k].path)) linux->links.push_back(k);
    }
    for (const EntryRecord& entry : contents.entries) {
        bool chosen = patterns.empty();
        const std::size_t index = std::size_t(&entry - contents.entries.data());
        if (contents.has_linux_names && by_linux_name(contents.linux_files[index].path))
            chosen = true;
        for (std::size_t i = 0; i < patterns.size(); ++i)
            // By its name, or by its path for a file in a folder.
            if (fnmatch(patterns[i].c_str(), dos_upper(entry.name).c_str(), FNM_NOESCAPE) == 0 ||
                fnmatch(patterns[i].c_str(),
                        dos_upper(relative_path(entry.folder, entry.name)).c_str(),
                        FNM_NOESCAPE) == 0)
                chosen = used[i] = true;
        if (chosen) selected.push_back(&entry);
        if (chosen && linux != nullptr) linux->files.push_back(index);
    }
    std::string unmatched;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (!used[i])
            unmatched += (unmatched.empty() ? "" : "\n") + std::string("no file of ") +
                         options.setup + " is named " + options.names[i];
    if (!unmatched.empty()) throw std::runtime_error(unmatched);
    return selected;
}

void write_standard_output(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        ssize_t n = write(STDOUT_FILENO, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot write to standard output: ") +
                                     std::strerror(n < 0 ? errno : EIO));
        done += std::size_t(n);
    }
}

// openat2(2) may be missing from the C library's headers; its interface is the kernel's.
#ifndef SYS_openat2
#define SYS_openat2 437
#endif

// The directory `relative` below the one open as `root`, resolved beneath it as the installer
// resolves a path beneath its drive: a symbolic link that stays inside is followed, one that
// leads out (or an absolute one) fails with EXDEV. Where the kernel has no openat2, level by
// level, following no link at all. An open descriptor (O_PATH), or -1 with errno.
int open_folder_beneath(int root, const std::string& relative) {
    static bool openat2_missing = false;
    if (!openat2_missing) {
        struct {
            unsigned long long flags, mode, resolve;
        } how{O_PATH | O_DIRECTORY | O_CLOEXEC, 0, 0x08 | 0x02}; // beneath, no magic links
        long fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return int(fd);
        openat2_missing = true;
    }
    int dir = dup(root);
    for (std::size_t start = 0; dir >= 0 && start < relative.size();) {
        std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string level = relative.substr(start, end - start);
        int next = openat(dir, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        close(dir);
        errno = error;
        dir = next;
        start = end + 1;
    }
    return dir;
}

// A directory this command writes into, held open from its check to the last file written.
struct OpenFolder {
    std::string path; // as messages show it, and as names are looked up
    int fd = -1;
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() {
        if (fd >= 0) close(fd);
    }
    void take(std::string at, int opened) {
        if (fd >= 0) close(fd);
        path = std::move(at);
        fd = opened;
    }
};

} // namespace

int command_extract(const ExtractOptions& options) {
    try {
        // Read where each record and stream lies, never whole: memory stays the same whatever
        // the installer's size.
        InstallerInput file(options.setup);
        InstallerContents contents = read_installer_with_folders(file);
        LinuxSelection linux;
        std::vector<const EntryRecord*> selected = select_entries(contents, options, &linux);
        if (options.to_standard_output) {
            if (selected.size() != 1)
                throw std::runtime_error(options.names[0] + " names " +
                                         file_count(selected.size()) +
                                         "; -c writes one file to standard output");
            // The bytes go out as they are decoded: a damaged file's beginning may have gone
            // out before the damage is found, and the status says so.
            decode_entry(file, *selected[0], write_standard_output);
            return 0;
        }
        // A reader of the names that goes away (`| head -1`) stops the names, not the files:
        // the rest are extracted all the same, and the status is theirs.
        std::signal(SIGPIPE, SIG_IGN);
        ExtractPolicy policy = options.overwrite == "always"  ? ExtractPolicy::always
                               : options.overwrite == "never" ? ExtractPolicy::never
                               : options.overwrite == "ask"   ? ExtractPolicy::ask
                               : isatty(STDIN_FILENO)         ? ExtractPolicy::ask
                                                              : ExtractPolicy::never;
        std::error_code made;
        std::filesystem::create_directories(options.directory, made);
        if (made)
            throw std::runtime_error("cannot make the directory " + options.directory + ": " +
                                     made.message());
        if (contents.has_linux_names)
            return extract_linux_names(file, contents, linux, options.directory, policy,
                                       options.quiet) > 0
                       ? 1
                       : 0;
        int failures = 0;
        OpenFolder top;
        top.take(options.directory,
                 open(options.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (top.fd < 0)
            throw std::runtime_error("cannot open the directory " + options.directory + ": " +
                                     std::strerror(errno));
        // Each folder level found whatever its case, as a file is, else made in lower case as
        // the installer makes it; the folder table's check has kept every level a plain DOS
        // name, and each is reached beneath the directory, so no link leads a file out of it.
        // Made, the folder is open in `into`; false, told, when it could not be made.
        auto make_folder = [&](const std::string& folder, OpenFolder& into) {
            std::filesystem::path at = options.directory;
            std::string relative;
            for (std::size_t start = 0; start < folder.size();) {
                std::size_t end = std::min(folder.find('\\', start), folder.size());
                const std::string name = host_name(at.string(), folder.substr(start, end - start));
                start = end + 1;
                at /= name;
                int parent = relative.empty() ? dup(top.fd) : open_folder_beneath(top.fd, relative);
                int error = errno;
                if (parent >= 0 && mkdirat(parent, name.c_str(), 0777) != 0) error = errno;
                if (parent >= 0) close(parent);
                relative += (relative.empty() ? "" : "/") + name;
                int opened = open_folder_beneath(top.fd, relative);
                if (opened >= 0) {
                    if (start >= folder.size()) {
                        into.take(at.string(), opened);
                        return true;
                    }
                    close(opened);
                    continue;
                }
                if (errno == EXDEV || errno == ELOOP)
                    std::fprintf(stderr, "vantrel: %s leads outside %s; nothing is written there\n",
                                 at.c_str(), options.directory.c_str());
                else
                    std::fprintf(stderr, "vantrel: cannot make the directory %s: %s\n", at.c_str(),
                                 std::strerror(errno == ENOENT ? error : errno));
                ++failures;
                return false;
            }
            return false;
        };
        // Every folder, empty ones too, when the whole installation is extracted.
        if (options.names.empty())
            for (const std::string& folder : contents.folders) {
                OpenFolder made_folder;
                make_folder(folder, made_folder);
            }
        OpenFolder folder;
        std::string folder_name; // the folder open in `folder`
        for (const EntryRecord* entry : selected) {
            // Names decide where files go: only a plain DOS name is written.
            if (!plain_dos_name(entry->name)) {
                std::fprintf(stderr,
                             "vantrel: \"%s\" is not a valid file name and was not extracted\n",
                             printable(entry->name).c_str());
                ++failures;
                continue;
            }
            const OpenFolder* into = &top;
            if (!entry->folder.empty()) {
                // The files of one folder come together: it is reached once for all of them.
                if (folder.fd < 0 || folder_name != entry->folder) {
                    folder_name.clear();
                    if (!make_folder(entry->folder, folder)) continue;
                    folder_name = entry->folder;
                }
                into = &folder;
            }
            const std::string& directory = into->path;
            bool absent = false;
            const std::string file_name = host_name(directory, entry->name, true, &absent);
            const std::string path = (std::filesystem::path(directory) / file_name).string();
            try {
                struct stat existing;
                if (!absent &&
                    fstatat(into->fd, file_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                    // Only a name that is there can be the installer's own.
                    refuse_output_over(path, {options.setup});
                    // A folder of the name (another record's, say) is no file that is kept.
                    struct stat followed;
                    if (fstatat(into->fd, file_name.c_str(), &followed, 0) == 0 &&
                        S_ISDIR(followed.st_mode))
                        throw std::runtime_error("cannot write " + path + ": " +
                                                 std::strerror(EISDIR));
                    bool replace = may_replace(path, &policy);
                    if (!replace) {
                        if (!options.quiet)
                            std::fprintf(stderr, "vantrel: %s exists and was kept\n", path.c_str());
                        continue;
                    }
                }
                OutputFile output(into->fd, file_name, path, entry->executable, absent);
                output.expect_size(entry->uncompressed_size);
                decode_entry(file, *entry, [&](const std::uint8_t* bytes, std::size_t count) {
                    output.write(bytes, count);
                });
                output.commit(unix_time_of_dos(entry->file_date, entry->file_time));
                name_cache_created((directory + "/" + file_name).c_str(), into->fd);
                if (!options.quiet && !std::ferror(stdout)) std::printf("%s\n", path.c_str());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "vantrel: %s\n", error.what());
                ++failures;
            }
        }
        return failures > 0 ? 1 : 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace pack
