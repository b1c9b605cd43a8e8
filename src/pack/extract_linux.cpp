// Extracting a payload of Linux names: each file, folder and link by its Linux name beneath the
// directory, with its mode and exact date, links as links. Every level is opened from the
// directory without following a link (the names' check has kept ".." and absolute paths out),
// and a file takes its name only once it is written whole, as the installer writes it.
#include "pack/extract_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <stdexcept>

#include "pack/linux_tree.h"
#include "pack/names.h"
#include "platform/text.h"

namespace pack {

namespace {

// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw std::runtime_error("cannot " + what + " " + escaped_name(path) + ": " +
                             std::strerror(error));
}

// The folder `path` (relative, "" for the root) opened level by level beneath `root`, no level a
// link; with `make`, a missing level is made.
int open_folder(int root, const std::string& path, bool make) {
    int dir = dup(root);
    for (std::size_t start = 0; start < path.size() && dir >= 0;) {
        std::size_t end = std::min(path.find('/', start), path.size());
        const std::string level = path.substr(start, end - start);
        int next = openat(dir, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make && mkdirat(dir, level.c_str(), 0777) == 0)
            next = openat(dir, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        close(dir);
        if (next < 0) fail(path, "open the folder", error == ELOOP ? ENOTDIR : error);
        dir = next;
        start = end + 1;
    }
    return dir;
}

timespec time_of(const LinuxRecord& record) {
    return timespec{time_t(record.seconds), long(record.nanoseconds)};
}

enum class Existing { none, file, link, other };

Existing existing_at(int dir, const std::string& name) {
    struct stat info;
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Existing::none : Existing::other;
    return S_ISREG(info.st_mode)   ? Existing::file
           : S_ISLNK(info.st_mode) ? Existing::link
                                   : Existing::other;
}

// A temporary name in `dir` for what replaces an entry.
std::string temporary_name() {
    static unsigned counter = 0;
    return ".vantrel-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

void write_file(const InstallerInput& installer, const EntryRecord& entry,
                const LinuxRecord& record, int dir, bool replace) {
    const std::string name = leaf_of(record.path);
    int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    std::string temporary;
    if (fd < 0) {
        temporary = temporary_name();
        fd = openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) fail(record.path, "write", errno);
    Descriptor file(fd);
    auto discard = [&] {
        if (!temporary.empty()) unlinkat(dir, temporary.c_str(), 0);
    };
    try {
        decode_entry(installer, entry, [&](const std::uint8_t* bytes, std::size_t count) {
            for (std::size_t done = 0; done < count;) {
                ssize_t n = ::write(fd, bytes + done, count - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) fail(record.path, "write", n < 0 ? errno : ENOSPC);
                done += std::size_t(n);
            }
        });
        timespec times[2] = {time_of(record), time_of(record)};
        if (fchmod(fd, record.mode & 0777) != 0 || futimens(fd, times) != 0)
            fail(record.path, "set the mode and date of", errno);
        if (temporary.empty()) {
            char proc[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
            if (!replace && linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return;
            if (!replace && errno != EEXIST) fail(record.path, "write", errno);
            temporary = temporary_name();
            if (linkat(AT_FDCWD, proc, dir, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                temporary.clear();
                fail(record.path, "write", errno);
            }
        }
        if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0)
            fail(record.path, "write", errno);
    } catch (...) {
        discard();
        throw;
    }
}

void make_link(const LinuxRecord& record, int dir, bool replace) {
    const std::string name = leaf_of(record.path);
    std::string made = name;
    if (replace) made = temporary_name();
    if (symlinkat(record.target.c_str(), dir, made.c_str()) != 0)
        fail(record.path, "make the link", errno);
    if (replace && renameat(dir, made.c_str(), dir, name.c_str()) != 0) {
        int error = errno;
        unlinkat(dir, made.c_str(), 0);
        fail(record.path, "make the link", error);
    }
    timespec times[2] = {time_of(record), time_of(record)};
    utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

bool may_replace(const std::string& shown, ExtractPolicy* policy) {
    if (*policy == ExtractPolicy::always) return true;
    if (*policy == ExtractPolicy::never) return false;
    for (;;) {
        std::fprintf(stderr, "vantrel: %s exists; overwrite it? [Yes/No/Always] ", shown.c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            std::fprintf(stderr, "\n");
            *policy = ExtractPolicy::never;
            return false;
        }
        for (char& c : answer) c = ascii_upper(c);
        if (answer == "Y" || answer == "YES") return true;
        if (answer == "N" || answer == "NO" || answer.empty()) return false;
        if (answer == "A" || answer == "ALWAYS") {
            *policy = ExtractPolicy::always;
            return true;
        }
    }
}

int extract_linux_names(const InstallerInput& installer, const InstallerContents& contents,
                        const LinuxSelection& selection, const std::string& directory,
                        ExtractPolicy policy, bool quiet) {
    int root = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) fail(directory, "open the directory", errno);
    Descriptor root_fd(root);
    int failures = 0;
    // The folders of the table that this extraction makes or fills, to be dated at the end.
    std::set<std::string> touched;
    auto note_parents = [&](const std::string& path) {
        for (std::string parent = parent_of(path); !parent.empty(); parent = parent_of(parent))
            touched.insert(parent);
    };
    for (std::size_t k : selection.folders) {
        const LinuxRecord& folder = contents.linux_folders[k];
        touched.insert(folder.path);
        note_parents(folder.path);
        try {
            Descriptor made(open_folder(root, folder.path, true));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vantrel: %s\n", error.what());
            ++failures;
        }
    }
    auto place = [&](const LinuxRecord& record, bool link, const auto& put) {
        const std::string shown = directory + "/" + escaped_name(record.path);
        try {
            note_parents(record.path);
            Descriptor dir(open_folder(root, parent_of(record.path), true));
            Existing there = existing_at(dir.fd, leaf_of(record.path));
            // A file takes the place of a file; a link that of a file or a link. Nothing
            // replaces a folder, and no file is written through a link.
            if (there == Existing::other || (there == Existing::link && !link))
                throw std::runtime_error(shown + " is not a file; it was not replaced");
            if (there != Existing::none && !may_replace(shown, &policy)) {
                if (!quiet)
                    std::fprintf(stderr, "vantrel: %s exists and was kept\n", shown.c_str());
                return;
            }
            put(dir.fd, there != Existing::none);
            if (!quiet) std::printf("%s\n", shown.c_str());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vantrel: %s\n", error.what());
            ++failures;
        }
    };
    for (std::size_t i : selection.files) {
        const LinuxRecord& record = contents.linux_files[i];
        place(record, false, [&](int dir, bool replace) {
            write_file(installer, contents.entries[i], record, dir, replace);
        });
    }
    for (std::size_t k : selection.links) {
        const LinuxRecord& record = contents.linux_links[k];
        place(record, true, [&](int dir, bool replace) { make_link(record, dir, replace); });
    }
    // Deepest first, so that no later change in a folder moves its date.
    for (auto it = contents.linux_folders.rbegin(); it != contents.linux_folders.rend(); ++it) {
        if (!touched.count(it->path)) continue;
        try {
            Descriptor parent(open_folder(root, parent_of(it->path), false));
            int fd = openat(parent.fd, leaf_of(it->path).c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) fail(it->path, "open the folder", errno);
            Descriptor folder(fd);
            timespec times[2] = {time_of(*it), time_of(*it)};
            if (futimens(fd, times) != 0 || fchmod(fd, it->mode & 0777) != 0)
                fail(it->path, "set the mode and date of", errno);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vantrel: %s\n", error.what());
            ++failures;
        }
    }
    return failures;
}

} // namespace pack
