// A payload's host names installed beneath the destination: every level opened from the
// destination's own descriptor without following a symbolic link (O_NOFOLLOW at each level),
// so a link anywhere in a path, one swapped in at any moment included, fails the call instead
// of leading it elsewhere. The folder of the last path is kept open for the next, as files of
// one folder come one after another, but not past a name found taken, where the overwrite
// question may wait.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/replacements.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"

namespace {

int destination_fd = -1;
char destination_host[PATH_MAX];
// The folder of the last path, open: `folder_fd`, or destination_fd for the destination itself.
char folder_path[PATH_MAX];
int folder_fd = -1;

void forget_folder() {
    if (folder_fd >= 0 && folder_fd != destination_fd) sys_close(folder_fd);
    folder_fd = -1;
    folder_path[0] = '\0';
}

timespec time_of(const HostStamp& stamp) {
    timespec at{};
    at.tv_sec = time_t((unsigned long long)(u32(stamp.seconds_high)) << 32 | stamp.seconds_low);
    at.tv_nsec = long(stamp.nanoseconds);
    return at;
}

// The folder that holds `path`'s last level, open (O_PATH), and that level's name in `name`;
// -1 when a level is missing, is no folder, or is a link. The descriptor is the cache's: the
// caller neither closes nor keeps it.
int open_folder_of(const char* path, const char** name) {
    if (destination_fd < 0) return -1;
    const char* slash = text_last(path, '/');
    *name = slash == nullptr ? path : slash + 1;
    const u32 length = slash == nullptr ? 0 : u32(slash - path);
    if (length >= sizeof folder_path) return -1;
    if (folder_fd >= 0 && text_length(folder_path) == length &&
        std::memcmp(folder_path, path, length) == 0)
        return folder_fd;
    forget_folder();
    int dir = destination_fd;
    char level[NAME_MAX + 1];
    for (u32 at = 0; at < length;) {
        u32 end = at;
        while (end < length && path[end] != '/') ++end;
        if (end - at == 0 || end - at > NAME_MAX) break;
        std::memcpy(level, path + at, end - at);
        level[end - at] = '\0';
        int next = sys_openat(dir, level, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (dir != destination_fd) sys_close(dir);
        errno = error;
        if (next < 0) return -1;
        dir = next;
        at = end + 1;
    }
    std::memcpy(folder_path, path, length);
    folder_path[length] = '\0';
    folder_fd = dir;
    return dir;
}

} // namespace

bool host_names_begin(const char* dos_destination) {
    host_names_end();
    LastLevel last;
    if (!host_path_of(dos_destination, PathUse::existing, destination_host, &last)) return false;
    destination_fd = open_beneath(last.drive, destination_host, O_PATH | O_DIRECTORY);
    return destination_fd >= 0;
}

void host_names_end() {
    forget_folder();
    if (destination_fd >= 0) sys_close(destination_fd);
    destination_fd = -1;
}

HostEntry host_entry(const char* path) {
    const char* name = nullptr;
    int dir = open_folder_of(path, &name);
    struct stat info;
    // A folder missing on the way: nothing there; one that is no folder, or a link: something.
    if (dir < 0) return errno == ENOENT ? host_absent : host_other;
    if (sys_fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? host_absent : host_other;
    // Something there: a question may follow, and whatever is made after it walks the levels
    // afresh, as they stand then.
    forget_folder();
    return S_ISREG(info.st_mode) ? host_file : S_ISLNK(info.st_mode) ? host_link : host_other;
}

bool host_make_folder(const char* path) {
    const char* name = nullptr;
    int dir = open_folder_of(path, &name);
    if (dir < 0) return false;
    if (sys_mkdirat(dir, name, 0777) == 0) return true;
    struct stat info;
    return errno == EEXIST && sys_fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
}

namespace {

const char* next_path = nullptr; // of host_replacement_next, until a replacement takes it
HostStamp next_stamp{0, 0, 0, 0};

FileHandle create_host_replacement(const char* path, const HostStamp& stamp) {
    const char* name = nullptr;
    int dir = open_folder_of(path, &name);
    if (dir < 0) return no_file;
    // The replacement holds a directory of its own, whatever the cache does meanwhile.
    int own = sys_openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return no_file;
    char host[PATH_MAX];
    format_text(host, sizeof host, "%s/%s", destination_host, path);
    return replacement_create_in(own, name, host, stamp);
}

} // namespace

void host_replacement_next(const char* path, const HostStamp& stamp) {
    next_path = path;
    next_stamp = stamp;
}

bool host_replacement_taken(FileHandle* file) {
    if (next_path == nullptr) return false;
    *file = create_host_replacement(next_path, next_stamp);
    next_path = nullptr;
    return true;
}

bool host_make_link(const char* path, const char* target, const HostStamp& stamp) {
    const char* name = nullptr;
    int dir = open_folder_of(path, &name);
    if (dir < 0) return false;
    timespec times[2] = {time_of(stamp), time_of(stamp)};
    if (sys_symlinkat(target, dir, name) != 0) {
        struct stat info;
        if (errno != EEXIST || sys_fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(info.st_mode))
            return false;
        // In place of a link or file: a new link under a temporary name, renamed over it.
        char temporary[48];
        static unsigned counter = 0;
        format_text(temporary, sizeof temporary, ".vantrel-link-%d-%u", sys_getpid(), ++counter);
        if (sys_symlinkat(target, dir, temporary) != 0) return false;
        if (sys_renameat(dir, temporary, dir, name) != 0) {
            sys_unlinkat(dir, temporary, 0);
            return false;
        }
    }
    return sys_utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool host_set_folder(const char* path, const HostStamp& stamp) {
    const char* name = nullptr;
    int dir = open_folder_of(path, &name);
    if (dir < 0) return false;
    int fd = sys_openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    timespec times[2] = {time_of(stamp), time_of(stamp)};
    bool set = sys_futimens(fd, times) == 0 && sys_fchmod(fd, stamp.mode & 0777) == 0;
    sys_close(fd);
    return set;
}
