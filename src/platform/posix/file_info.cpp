#include "platform/posix/file_info.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/file_io.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/name_cache.h"
#include "platform/posix/replacements.h"
#include "platform/posix/system_calls.h"

namespace {
long long free_space_for_tests = -1;
unsigned long free_space_asks = 0;
} // namespace

void disk_free_for_tests(long long bytes) {
    free_space_for_tests = bytes;
}

void disk_capacity_for_tests(long long bytes) {
    replacements_capacity_for_tests(bytes);
}

unsigned long disk_free_asks_for_tests() {
    return free_space_asks;
}

// A capacity set through disk_capacity_for_tests is not cleared here.
void file_info_reset() {
    free_space_for_tests = -1;
    free_space_asks = 0;
}

// Read-only follows the owner's write bit alone, so a directory of mode 0555 gives 0x10 + 0x01 =
// 0x11.
bool file_get_attributes(const char* dos_path, u16* attributes) {
    char host[PATH_MAX];
    struct stat info;
    LastLevel last;
    if (!host_path_of(dos_path, PathUse::existing, host, &last) || !stat_found(host, last, &info))
        return false;
    *attributes =
        u16((S_ISDIR(info.st_mode) ? 0x10 : 0) | ((info.st_mode & S_IWUSR) == 0 ? 0x01 : 0));
    return true;
}

bool file_set_attributes(const char* dos_path, u16 attributes) {
    char host[PATH_MAX];
    LastLevel last;
    if (!host_path_of(dos_path, PathUse::existing, host, &last)) return false;
    // Through the entry as opened beneath the drive: a link that leads out is not followed.
    int fd = open_beneath(last.drive, host, O_PATH);
    struct stat info;
    if (fd < 0) return false;
    // The read-only attribute is a file's: a directory's mode stays as it is, and so does that of
    // a file with other names, which may lie outside the drive (a replacement takes the entry's
    // place without it).
    bool changed = false;
    if (sys_fstatat(fd, "", &info, AT_EMPTY_PATH) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 1) {
        mode_t mode = info.st_mode & 07777;
        mode =
            (attributes & 0x01) != 0 ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
        // fchmod needs a descriptor opened for reading or writing, which a file without read
        // permission does not give; its /proc entry names the very inode opened.
        char proc_path[64];
        format_text(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
        changed = sys_fchmodat(AT_FDCWD, proc_path, mode) == 0;
    }
    sys_close(fd);
    return changed;
}

bool dir_create(const char* dos_path) {
    char host[PATH_MAX];
    LastLevel last;
    if (!host_path_of(dos_path, PathUse::create, host, &last)) return false;
    const char* name = nullptr;
    int dir = open_parent_beneath(last.drive, host, &name);
    if (dir < 0) return false;
    bool made = sys_mkdirat(dir, name, 0777) == 0;
    if (made) name_cache_created(host, dir);
    // The cache called the name absent and another program has made it: the cache is behind
    // (a directory that others fill can change within one tick of its clock, and the state the
    // cache takes as its own change may hold theirs), so the check that follows asks the host.
    if (!made && errno == EEXIST) name_cache_reset();
    sys_close(dir);
    return made;
}

u32 disk_free(u8 drive) {
    // Counted before the drive is checked, so asks about a missing drive count too.
    ++free_space_asks;
    // Drive 0 is the current one and 1 is A:, while roots are indexed from 0: drive 3 looks up
    // index 2, C:.
    const char* root = drive_root_of(drive == 0 ? current_drive() : drive - 1);
    if (root == nullptr) return 0;
    unsigned long long bytes = 0;
    // Zero is a set value too, and stands for a full disk.
    if (free_space_for_tests >= 0) {
        bytes = (unsigned long long)free_space_for_tests;
    } else {
        struct statfs info;
        if (sys_statfs(root, &info) != 0) return 0;
        bytes = (unsigned long long)info.f_bavail * info.f_frsize;
    }
    long long room = replacements_room_for_tests();
    if (room >= 0 && (unsigned long long)room < bytes) bytes = (unsigned long long)room;
    // Held at the 32-bit limit: 5 GiB would otherwise wrap to 1 GiB.
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
}

FileHandle file_open_update(const char* dos_path) {
    FileHandle committed = replacement_take_committed(dos_path);
    if (committed != no_file) return committed;
    char host[PATH_MAX];
    LastLevel last;
    if (!host_path_of(dos_path, PathUse::existing, host, &last)) return no_file;
    return handle_of_descriptor(open_beneath(last.drive, host, O_RDWR | O_NOCTTY));
}

bool file_set_datetime(FileHandle file, u16 date, u16 time) {
    std::time_t stamp = std::time_t(unix_time_of_dos(date, time));
    if (stamp == std::time_t(-1)) return false;
    // Access and modification time both get the stamp.
    timespec times[2] = {{stamp, 0}, {stamp, 0}};
    return sys_futimens(file, times) == 0;
}

// Removed through its parent opened beneath the drive, as it was made: a level swapped for a link
// meanwhile cannot lead the removal off the drive.
bool dir_remove(const char* dos_path) {
    char host[PATH_MAX];
    LastLevel last;
    if (!host_path_of(dos_path, PathUse::existing, host, &last)) return false;
    const char* name = nullptr;
    int dir = open_parent_beneath(last.drive, host, &name);
    if (dir < 0) return false;
    // With AT_REMOVEDIR this acts as rmdir: a file or a directory that still has entries is
    // refused.
    bool removed = sys_unlinkat(dir, name, AT_REMOVEDIR) == 0;
    sys_close(dir);
    return removed;
}
