#include "platform/posix/file_info.h"

#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/file_io.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/name_cache.h"
#include "platform/posix/replacements.h"

namespace {
long long free_space_for_tests = -1;
}

void disk_free_for_tests(long long bytes) {
    free_space_for_tests = bytes;
}

void file_info_reset() {
    free_space_for_tests = -1;
}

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
    struct stat info;
    if (!host_path_of(dos_path, PathUse::existing, host) || stat(host, &info) != 0) return false;
    mode_t mode = info.st_mode & 07777;
    mode = (attributes & 0x01) != 0 ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    return chmod(host, mode) == 0;
}

bool dir_create(const char* dos_path) {
    char host[PATH_MAX];
    if (!host_path_of(dos_path, PathUse::create, host) || mkdir(host, 0777) != 0) return false;
    name_cache_created(host);
    return true;
}

u32 disk_free(u8 drive) {
    const char* root = drive_root_of(drive == 0 ? current_drive() : drive - 1);
    if (root == nullptr) return 0;
    unsigned long long bytes = 0;
    if (free_space_for_tests >= 0) {
        bytes = (unsigned long long)free_space_for_tests;
    } else {
        struct statvfs info;
        if (statvfs(root, &info) != 0) return 0;
        bytes = (unsigned long long)info.f_bavail * info.f_frsize;
    }
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
}

FileHandle file_open_update(const char* dos_path) {
    char host[PATH_MAX];
    if (!replacement_committed_host(dos_path, host, sizeof host) &&
        !host_path_of(dos_path, PathUse::existing, host))
        return no_file;
    return handle_of_descriptor(open(host, O_RDWR | O_CLOEXEC));
}

bool file_set_datetime(FileHandle file, u16 date, u16 time) {
    std::time_t stamp = std::time_t(unix_time_of_dos(date, time));
    if (stamp == std::time_t(-1)) return false;
    timespec times[2] = {{stamp, 0}, {stamp, 0}};
    return futimens(file, times) == 0;
}

bool dir_remove(const char* dos_path) {
    char host[PATH_MAX];
    return host_path_of(dos_path, PathUse::existing, host) && rmdir(host) == 0;
}
