// DOS file services on host directories. A drive letter names a host directory; DOS paths use
// backslashes and ignore case, so each level is matched to an existing host entry whatever its
// case, and new entries are made in lower case. No path leaves its drive's directory.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/posix/host.h"
#include "platform/posix/lifecycle.h"

namespace {

constexpr int drive_count = 26;
char* drive_root[drive_count]; // absolute host directory, or null: no such drive
char drive_directory[drive_count]
                    [256];   // current directory below the root, host form, no slashes at the ends
int current_drive_index = 2; // C:
long long free_space_for_tests = -1;

char ascii_lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
}

bool same_ignoring_case(const char* a, const char* b) {
    while (*a != '\0' && ascii_lower(*a) == ascii_lower(*b)) ++a, ++b;
    return *a == '\0' && *b == '\0';
}

// Characters DOS refuses inside a file or directory name.
bool refused_in_name(u8 ch) {
    return ch < 0x20 || std::strchr("\"*+,/:;<=>?[]|", ch) != nullptr;
}

struct PathBuilder {
    char* out;
    u32 capacity;
    u32 length;

    bool append(const char* text, u32 count) {
        if (length + count + 1 > capacity) return false;
        std::memcpy(out + length, text, count);
        length += count;
        out[length] = '\0';
        return true;
    }
    bool append(const char* text) { return append(text, u32(std::strlen(text))); }
};

bool host_entry_exists(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0;
}

// What one directory holds, as hashes of its entries' lower-case names: a name whose hash is
// not there has no entry of any case, so creating a file needs no scan of its directory. Without
// it, installing n files into one directory reads n^2 / 2 entries. One directory is kept: the
// last one asked about, which is the destination while files are installed.
constexpr u32 name_slots = 1u << 16;
unsigned long long name_hashes[name_slots];
char cached_dir[PATH_MAX];
bool cache_valid = false;
u32 cached_count = 0;
// The directory as it stood when it was read, or last changed by the run itself: any other
// change makes it read again.
struct stat cached_state;

bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

unsigned long long name_hash(const char* name) {
    unsigned long long hash = 14695981039346656037ull;
    for (; *name != '\0'; ++name) hash = (hash ^ u8(ascii_lower(*name))) * 1099511628211ull;
    return hash | 1; // 0 marks a free slot
}

void cache_add(const char* name) {
    if (cached_count >= name_slots / 4 * 3) {
        cache_valid = false; // too full to answer quickly: scan instead
        return;
    }
    unsigned long long hash = name_hash(name);
    for (u32 slot = u32(hash) & (name_slots - 1);; slot = (slot + 1) & (name_slots - 1)) {
        if (name_hashes[slot] == hash) return;
        if (name_hashes[slot] == 0) {
            name_hashes[slot] = hash;
            ++cached_count;
            return;
        }
    }
}

bool cache_may_hold(const char* name) {
    unsigned long long hash = name_hash(name);
    for (u32 slot = u32(hash) & (name_slots - 1);; slot = (slot + 1) & (name_slots - 1)) {
        if (name_hashes[slot] == hash) return true;
        if (name_hashes[slot] == 0) return false;
    }
}

// Makes `dir` the cached directory, reading it once. False when it cannot be read whole.
bool cache_directory(const char* dir) {
    struct stat now;
    if (stat(dir, &now) != 0) return false;
    if (cache_valid && std::strcmp(cached_dir, dir) == 0 && same_state(now, cached_state))
        return true;
    cache_valid = false;
    if (std::strlen(dir) >= sizeof cached_dir) return false;
    cached_state = now;
    DIR* listing = opendir(dir);
    if (listing == nullptr) return false;
    std::memset(name_hashes, 0, sizeof name_hashes);
    cached_count = 0;
    std::strcpy(cached_dir, dir);
    cache_valid = true;
    while (dirent* entry = readdir(listing)) cache_add(entry->d_name);
    closedir(listing);
    return cache_valid;
}

// A new entry in `dir`, made by the run itself, joins the cache.
void cache_created(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!cache_valid || slash == nullptr || std::strlen(cached_dir) != std::size_t(slash - path) ||
        std::strncmp(cached_dir, path, std::size_t(slash - path)) != 0)
        return;
    cache_add(slash + 1);
    if (stat(cached_dir, &cached_state) != 0) cache_valid = false;
}

// Finds the host entry in `dir` that matches `name` regardless of case. An exact match wins,
// then the lower-case form, then the first match in byte order, so the choice is stable.
bool match_entry(const char* dir, const char* name, char* found, u32 capacity) {
    char probe[PATH_MAX];
    auto try_name = [&](const char* candidate) {
        if (std::snprintf(probe, sizeof probe, "%s/%s", dir, candidate) >= int(sizeof probe))
            return false;
        if (!host_entry_exists(probe)) return false;
        std::snprintf(found, capacity, "%s", candidate);
        return true;
    };
    if (try_name(name)) return true;
    char lower[256];
    u32 i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof lower; ++i) lower[i] = ascii_lower(name[i]);
    lower[i] = '\0';
    if (std::strcmp(lower, name) != 0 && try_name(lower)) return true;
    if (cache_directory(dir) && !cache_may_hold(name)) return false;

    DIR* listing = opendir(dir);
    if (listing == nullptr) return false;
    bool matched = false;
    while (dirent* entry = readdir(listing)) {
        if (!same_ignoring_case(entry->d_name, name)) continue;
        if (!matched || std::strcmp(entry->d_name, found) < 0) {
            std::snprintf(found, capacity, "%s", entry->d_name);
            matched = true;
        }
    }
    closedir(listing);
    return matched;
}

} // namespace

void drives_reset() {
    for (int drive = 0; drive < drive_count; ++drive) {
        std::free(drive_root[drive]);
        drive_root[drive] = nullptr;
        drive_directory[drive][0] = '\0';
        char variable[] = "VANTREL_DRIVE_?";
        variable[sizeof variable - 2] = char('A' + drive);
        const char* dir = std::getenv(variable);
        if (dir != nullptr && dir[0] != '\0') drive_map(char('A' + drive), dir);
    }
    if (drive_root[2] == nullptr) drive_map('C', ".");
    current_drive_index = 2;
    cache_valid = false;
    free_space_for_tests = -1;
}

bool drive_map(char letter, const char* host_dir) {
    int drive = ascii_lower(letter) - 'a';
    if (drive < 0 || drive >= drive_count) return false;
    std::free(drive_root[drive]);
    drive_root[drive] = nullptr;
    drive_directory[drive][0] = '\0';
    if (host_dir == nullptr) return true;
    drive_root[drive] = realpath(host_dir, nullptr);
    return drive_root[drive] != nullptr;
}

PathResult dos_to_host_path(const char* dos_path, PathUse use, char* host, u32 capacity) {
    const char* rest = dos_path;
    int drive = current_drive_index;
    if (((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z') && rest[1] == ':') {
        drive = (rest[0] | 0x20) - 'a';
        rest += 2;
    }
    if (drive_root[drive] == nullptr) return PathResult::no_drive;

    PathBuilder path{host, capacity, 0};
    if (capacity == 0 || !path.append(drive_root[drive])) return PathResult::too_long;
    u32 root_length = path.length;
    if (*rest == '\\') {
        ++rest;
    } else if (drive_directory[drive][0] != '\0') {
        if (!path.append("/") || !path.append(drive_directory[drive])) return PathResult::too_long;
    }

    while (*rest != '\0') {
        const char* end = std::strchr(rest, '\\');
        u32 length = end != nullptr ? u32(end - rest) : u32(std::strlen(rest));
        bool last = end == nullptr || end[1] == '\0';
        if (length == 0) { // a run of backslashes separates like one
            rest += end != nullptr ? 1 : 0;
            continue;
        }
        char name[256 * 3 + 1]; // the level as UTF-8 for the host
        if (length > 255) return PathResult::too_long;
        u32 name_length = 0;
        for (u32 i = 0; i < length; ++i) {
            if (refused_in_name(u8(rest[i]))) return PathResult::invalid_name;
            name_length += cp437_to_utf8(u8(rest[i]), name + name_length);
        }
        name[name_length] = '\0';
        rest += length + (end != nullptr ? 1 : 0);

        if (std::strcmp(name, ".") == 0) continue;
        if (std::strcmp(name, "..") == 0) {
            // Up one level, but never above the drive's directory.
            char* slash = std::strrchr(host + root_length, '/');
            if (slash != nullptr) {
                *slash = '\0';
                path.length = u32(slash - host);
            }
            continue;
        }
        char found[256 * 3 + 1];
        if (match_entry(host, name, found, sizeof found)) {
            if (!path.append("/") || !path.append(found)) return PathResult::too_long;
            continue;
        }
        if (!last || use != PathUse::create) return PathResult::not_found;
        for (u32 i = 0; i < name_length; ++i) name[i] = ascii_lower(name[i]);
        if (!path.append("/") || !path.append(name)) return PathResult::too_long;
    }
    return PathResult::ok;
}

// One text file is read by lines at a time (the read-me); its bytes come a block at a time.
namespace {

FileHandle line_file = no_file;
u8 line_buffer[4096];
u32 line_at = 0;
u32 line_end = 0;

} // namespace

FileHandle file_open_program(const char* program_path) {
    int fd = open(program_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fd > 0x7FFF) {
        if (fd >= 0) close(fd);
        return no_file;
    }
    return FileHandle(fd);
}

FileHandle file_open_read(const char* dos_path) {
    char host[PATH_MAX];
    if (dos_to_host_path(dos_path, PathUse::existing, host, sizeof host) != PathResult::ok)
        return no_file;
    return file_open_program(host);
}

i32 file_read(FileHandle file, void* buffer, u32 count) {
    u32 total = 0;
    while (total < count) {
        signals_check();
        ssize_t n = read(file, static_cast<u8*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return total > 0 ? i32(total) : -1;
        if (n == 0) break;
        total += u32(n);
    }
    return i32(total);
}

i32 file_read_byte(FileHandle file, u8* byte) {
    return file_read(file, byte, 1);
}

bool file_seek_start(FileHandle file, u32 offset) {
    return lseek(file, off_t(offset), SEEK_SET) == off_t(offset);
}

bool file_seek_forward(FileHandle file, u32 distance) {
    return lseek(file, off_t(distance), SEEK_CUR) >= 0;
}

bool file_position(FileHandle file, u32* offset) {
    off_t at = lseek(file, 0, SEEK_CUR);
    if (at < 0 || at > off_t(0xFFFFFFFFu)) return false;
    *offset = u32(at);
    return true;
}

void file_close(FileHandle file) {
    if (file == no_file) return;
    if (file == line_file) line_file = no_file;
    close(file);
}

// ---- Replacements -----------------------------------------------------------------------------
namespace {

// A new file is written either without a name (O_TMPFILE), linked in as the target when
// committed, or under a temporary name beside the target that is renamed over it. Unnamed files
// cost the directory one entry instead of three changes, and vanish by themselves however the run
// ends; they serve targets that do not exist yet, where the link cannot replace anything.
struct Replacement {
    FileHandle file = no_file;
    bool unnamed = false;
    char temporary[PATH_MAX]; // when named
    char target[PATH_MAX];
};

constexpr int max_replacements = 4;
Replacement replacements[max_replacements];
bool cleanup_registered = false;

Replacement* replacement_of(FileHandle file) {
    for (Replacement& entry : replacements)
        if (entry.file == file && file != no_file) return &entry;
    return nullptr;
}

// Whatever way the run ends, no temporary file stays behind.
void remove_pending_replacements() {
    for (Replacement& entry : replacements) {
        if (entry.file == no_file) continue;
        close(entry.file);
        if (!entry.unnamed) unlink(entry.temporary);
        entry.file = no_file;
    }
}

// Linking an unnamed file needs its /proc/self/fd entry (linkat with AT_EMPTY_PATH needs a
// privilege users lack).
bool unnamed_files_usable() {
    static int usable = -1;
    if (usable < 0) usable = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return usable == 1;
}

int create_unnamed(const char* target, int dir_length) {
    char dir[PATH_MAX];
    if (!unnamed_files_usable() ||
        std::snprintf(dir, sizeof dir, "%.*s", dir_length, target) >= int(sizeof dir))
        return -1;
    return open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

bool link_unnamed(int fd, const char* target) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc_path, AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0;
}

// A temporary file's name beside the target, made anew until one is free: created with mode
// 0666 less the umask, as any new file of the user's.
int create_temporary(char* path, u32 capacity, const char* target, int dir_length) {
    static unsigned counter = 0;
    static int pid = int(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::snprintf(path, capacity, "%.*s/.vantrel-%d-%u", dir_length, target, pid,
                          ++counter) >= int(capacity))
            return -1;
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

FileHandle file_create_replacement(const char* dos_target_path) {
    Replacement* entry = nullptr;
    for (Replacement& candidate : replacements)
        if (entry == nullptr && candidate.file == no_file) entry = &candidate;
    if (entry == nullptr) return no_file;
    if (dos_to_host_path(dos_target_path, PathUse::create, entry->target, sizeof entry->target) !=
        PathResult::ok)
        return no_file;
    struct stat info;
    bool target_exists = stat(entry->target, &info) == 0;
    if (target_exists && (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0)) return no_file;
    const char* slash = std::strrchr(entry->target, '/');
    int dir_length = int(slash - entry->target);
    if (!cleanup_registered) {
        undo_push(remove_pending_replacements);
        cleanup_registered = true;
    }
    int fd = target_exists ? -1 : create_unnamed(entry->target, dir_length);
    entry->unnamed = fd >= 0;
    if (fd < 0)
        fd = create_temporary(entry->temporary, sizeof entry->temporary, entry->target, dir_length);
    if (fd < 0) return no_file;
    if (fd > 0x7FFF) {
        close(fd);
        if (!entry->unnamed) unlink(entry->temporary);
        return no_file;
    }
    entry->file = FileHandle(fd);
    return entry->file;
}

i32 file_write(FileHandle file, const void* buffer, u32 count) {
    u32 total = 0;
    while (total < count) {
        signals_check();
        ssize_t n = write(file, static_cast<const u8*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return total > 0 ? i32(total) : -1;
        if (n == 0) break;
        total += u32(n);
    }
    return i32(total);
}

bool file_commit_replacement(FileHandle file) {
    Replacement* entry = replacement_of(file);
    if (entry == nullptr) return false;
    if (entry->unnamed) {
        // A target made meanwhile by someone else is left alone: the link fails on it.
        bool linked = link_unnamed(file, entry->target);
        bool closed = close(file) == 0;
        entry->file = no_file;
        if (linked && !closed) unlink(entry->target);
        if (linked && closed) cache_created(entry->target);
        return linked && closed;
    }
    bool closed = close(file) == 0;
    entry->file = no_file;
    if (closed && rename(entry->temporary, entry->target) == 0) {
        cache_created(entry->target);
        return true;
    }
    unlink(entry->temporary);
    return false;
}

void file_discard_replacement(FileHandle file) {
    Replacement* entry = replacement_of(file);
    if (entry == nullptr) return;
    close(file);
    if (!entry->unnamed) unlink(entry->temporary);
    entry->file = no_file;
}

// ---- Text files by lines ------------------------------------------------------------------------

i32 file_read_line(FileHandle file, char* buffer, u32 limit) {
    if (limit == 0) return 0;
    if (file != line_file) {
        line_file = file;
        line_at = line_end = 0;
    }
    u32 count = 0;
    while (count + 1 < limit) {
        if (line_at == line_end) {
            i32 got = file_read(file, line_buffer, sizeof line_buffer);
            if (got <= 0) break;
            line_at = 0;
            line_end = u32(got);
        }
        char ch = char(line_buffer[line_at++]);
        buffer[count++] = ch;
        if (ch == '\n') break;
    }
    buffer[count] = '\0';
    return i32(count);
}

// ---- Attributes, directories, free space, dates, current directory ------------------------------

namespace {

bool host_path_of(const char* dos_path, PathUse use, char* host) {
    return dos_to_host_path(dos_path, use, host, PATH_MAX) == PathResult::ok;
}

} // namespace

bool file_get_attributes(const char* dos_path, u16* attributes) {
    char host[PATH_MAX];
    struct stat info;
    if (!host_path_of(dos_path, PathUse::existing, host) || stat(host, &info) != 0) return false;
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
    cache_created(host);
    return true;
}

u32 disk_free(u8 drive) {
    int index = drive == 0 ? current_drive_index : drive - 1;
    if (index < 0 || index >= drive_count || drive_root[index] == nullptr) return 0;
    unsigned long long bytes = 0;
    if (free_space_for_tests >= 0) {
        bytes = (unsigned long long)free_space_for_tests;
    } else {
        struct statvfs info;
        if (statvfs(drive_root[index], &info) != 0) return 0;
        bytes = (unsigned long long)info.f_bavail * info.f_frsize;
    }
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
}

void disk_free_for_tests(long long bytes) {
    free_space_for_tests = bytes;
}

FileHandle file_open_update(const char* dos_path) {
    char host[PATH_MAX];
    if (!host_path_of(dos_path, PathUse::existing, host)) return no_file;
    int fd = open(host, O_RDWR | O_CLOEXEC);
    if (fd < 0 || fd > 0x7FFF) {
        if (fd >= 0) close(fd);
        return no_file;
    }
    return FileHandle(fd);
}

long long unix_time_of_dos(u16 date, u16 time) {
    std::tm local{};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

bool file_set_datetime(FileHandle file, u16 date, u16 time) {
    std::time_t stamp = std::time_t(unix_time_of_dos(date, time));
    if (stamp == std::time_t(-1)) return false;
    timespec times[2] = {{stamp, 0}, {stamp, 0}};
    return futimens(file, times) == 0;
}

void set_current_drive(u8 drive) {
    if (drive < drive_count && drive_root[drive] != nullptr) current_drive_index = drive;
}

u8 current_drive() {
    return u8(current_drive_index);
}

bool change_directory(const char* dos_path) {
    char host[PATH_MAX];
    struct stat info;
    if (!host_path_of(dos_path, PathUse::existing, host) || stat(host, &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return false;
    const char* rest = dos_path;
    int drive = current_drive_index;
    if (((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z') && rest[1] == ':')
        drive = (rest[0] | 0x20) - 'a';
    std::size_t root_length = std::strlen(drive_root[drive]);
    const char* below = host + root_length;
    while (*below == '/') ++below;
    // DOS's current directory, which is this emulation's: the shell that started us keeps its
    // own whatever we do.
    std::snprintf(drive_directory[drive], sizeof drive_directory[drive], "%s", below);
    return true;
}

const char* drive_current_directory(char letter) {
    int drive = ascii_lower(letter) - 'a';
    return drive >= 0 && drive < drive_count ? drive_directory[drive] : "";
}
