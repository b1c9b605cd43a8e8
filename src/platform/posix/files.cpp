// DOS file services on host directories. A drive letter names a host directory; DOS paths use
// backslashes and ignore case, so each level is matched to an existing host entry whatever its
// case, and new entries are made in lower case. No path leaves its drive's directory.
#include <algorithm>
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

// What a translation learnt of its last level, so callers need not ask the host again.
struct LastLevel {
    bool exists = false;
    bool info_known = false; // `info` holds the entry's lstat
    struct stat info;
};

bool host_entry_exists(const char* path, LastLevel* last) {
    struct stat info;
    if (lstat(path, &info) != 0) return false;
    if (last != nullptr) {
        last->info = info;
        last->info_known = true;
    }
    return true;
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
// The last level of a path is looked up in the cache first when the cache holds its directory:
// a new file's name is then known absent at the cost of one call, or of none when the caller
// already has the directory's state from resolving it (`dir_state`).
bool match_entry(const char* dir, const char* name, char* found, u32 capacity, bool cache_first,
                 const struct stat* dir_state, LastLevel* last) {
    if (cache_first && cache_valid && std::strcmp(cached_dir, dir) == 0) {
        bool current =
            dir_state != nullptr ? same_state(*dir_state, cached_state) : cache_directory(dir);
        if (current && !cache_may_hold(name)) return false;
    }
    char probe[PATH_MAX];
    auto try_name = [&](const char* candidate) {
        if (std::snprintf(probe, sizeof probe, "%s/%s", dir, candidate) >= int(sizeof probe))
            return false;
        if (!host_entry_exists(probe, last)) return false;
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

// The file just committed: the installer opens it again at once to set its date, and its host
// path is known. Any other path service forgets it.
char committed_dos[PATH_MAX];
char committed_host[PATH_MAX];
bool committed_known = false;

// The program file's read-ahead block (see file_open_program).
FileHandle ahead_file = no_file;
u8 ahead[1 << 16];
unsigned long long ahead_base = 0; // the file offset of ahead[0]
u32 ahead_at = 0;
u32 ahead_end = 0;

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
    ahead_file = no_file;
    committed_known = false;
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

namespace {

PathResult translate(const char* dos_path, PathUse use, char* host, u32 capacity,
                     LastLevel* result) {
    if (result != nullptr) { // the drive's directory itself, unless a level follows
        *result = LastLevel{};
        result->exists = true;
    }
    const char* rest = dos_path;
    int drive = current_drive_index;
    if (((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z') && rest[1] == ':') {
        drive = (rest[0] | 0x20) - 'a';
        rest += 2;
    }
    if (drive_root[drive] == nullptr) return PathResult::no_drive;

    PathBuilder path{host, capacity, 0};
    if (capacity == 0 || !path.append(drive_root[drive])) return PathResult::too_long;
    // The state of the directory `host` names, when a level's lookup just read it.
    bool have_parent = false;
    struct stat parent;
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

        if (result != nullptr) {
            *result = LastLevel{};
            result->exists = true;
        }
        const bool parent_known = have_parent;
        have_parent = false;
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
        LastLevel level;
        if (match_entry(host, name, found, sizeof found, last && result != nullptr,
                        parent_known ? &parent : nullptr, &level)) {
            if (!path.append("/") || !path.append(found)) return PathResult::too_long;
            have_parent = level.info_known && S_ISDIR(level.info.st_mode);
            if (have_parent) parent = level.info;
            if (result != nullptr) {
                *result = level;
                result->exists = true;
            }
            continue;
        }
        if (result != nullptr) result->exists = false;
        if (!last || use != PathUse::create) return PathResult::not_found;
        for (u32 i = 0; i < name_length; ++i) name[i] = ascii_lower(name[i]);
        if (!path.append("/") || !path.append(name)) return PathResult::too_long;
    }
    return PathResult::ok;
}

} // namespace

PathResult dos_to_host_path(const char* dos_path, PathUse use, char* host, u32 capacity) {
    return translate(dos_path, use, host, capacity, nullptr);
}

namespace {

bool host_path_of(const char* dos_path, PathUse use, char* host, LastLevel* last = nullptr) {
    committed_known = false;
    LastLevel ignored;
    return translate(dos_path, use, host, PATH_MAX, last != nullptr ? last : &ignored) ==
           PathResult::ok;
}

// The entry a translation found, followed through a symbolic link as DOS would see it.
bool stat_found(const char* host, const LastLevel& last, struct stat* info) {
    if (!last.exists) return false;
    if (last.info_known && !S_ISLNK(last.info.st_mode)) {
        *info = last.info;
        return true;
    }
    return stat(host, info) == 0;
}

} // namespace

// One text file is read by lines at a time (the read-me); its bytes come a block at a time.
namespace {

FileHandle line_file = no_file;
u8 line_buffer[4096];
u32 line_at = 0;
u32 line_end = 0;

} // namespace

// The program file is read forward in many small pieces (a record, a size, a stream's blocks)
// with short seeks between them: they come from one read-ahead block, and a seek that lands
// inside it costs no call. Other files are read directly.
namespace {

// Puts the descriptor's own position where the reader stands and lets the block go.
void ahead_release() {
    if (ahead_file == no_file) return;
    lseek(ahead_file, off_t(ahead_base + ahead_at), SEEK_SET);
    ahead_file = no_file;
}

FileHandle open_for_reading(const char* host_path) {
    int fd = open(host_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fd > 0x7FFF) {
        if (fd >= 0) close(fd);
        return no_file;
    }
    return FileHandle(fd);
}

i32 read_direct(FileHandle file, u8* buffer, u32 count) {
    u32 total = 0;
    while (total < count) {
        signals_check();
        ssize_t n = read(file, buffer + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return total > 0 ? i32(total) : -1;
        if (n == 0) break;
        total += u32(n);
    }
    return i32(total);
}

i32 read_ahead(u8* buffer, u32 count) {
    u32 total = 0;
    while (total < count) {
        if (ahead_at == ahead_end) {
            ahead_base += ahead_end;
            ahead_at = ahead_end = 0;
            if (count - total >= sizeof ahead) { // large reads skip the copy
                i32 n = read_direct(ahead_file, buffer + total, count - total);
                if (n < 0) return total > 0 ? i32(total) : -1;
                ahead_base += u32(n);
                return i32(total + u32(n));
            }
            i32 n = read_direct(ahead_file, ahead, sizeof ahead);
            if (n < 0) return total > 0 ? i32(total) : -1;
            if (n == 0) break;
            ahead_end = u32(n);
        }
        u32 take = std::min(ahead_end - ahead_at, count - total);
        std::memcpy(buffer + total, ahead + ahead_at, take);
        ahead_at += take;
        total += take;
    }
    return i32(total);
}

bool seek_ahead(unsigned long long offset) {
    if (offset >= ahead_base && offset <= ahead_base + ahead_end) {
        ahead_at = u32(offset - ahead_base);
        return true;
    }
    if (lseek(ahead_file, off_t(offset), SEEK_SET) != off_t(offset)) return false;
    ahead_base = offset;
    ahead_at = ahead_end = 0;
    return true;
}

} // namespace

FileHandle file_open_program(const char* program_path) {
    FileHandle file = open_for_reading(program_path);
    if (file == no_file) return no_file;
    // The block moves to the new file; the old one is put where its reader stood, unless its
    // number is the new file's (it was closed behind our back).
    if (ahead_file != file) ahead_release();
    ahead_file = file;
    ahead_base = 0;
    ahead_at = ahead_end = 0;
    return file;
}

FileHandle file_open_read(const char* dos_path) {
    committed_known = false;
    char host[PATH_MAX];
    if (dos_to_host_path(dos_path, PathUse::existing, host, sizeof host) != PathResult::ok)
        return no_file;
    return open_for_reading(host);
}

i32 file_read(FileHandle file, void* buffer, u32 count) {
    if (file != no_file && file == ahead_file) return read_ahead(static_cast<u8*>(buffer), count);
    return read_direct(file, static_cast<u8*>(buffer), count);
}

i32 file_read_byte(FileHandle file, u8* byte) {
    return file_read(file, byte, 1);
}

bool file_seek_start(FileHandle file, u32 offset) {
    if (file != no_file && file == ahead_file) return seek_ahead(offset);
    return lseek(file, off_t(offset), SEEK_SET) == off_t(offset);
}

bool file_seek_forward(FileHandle file, u32 distance) {
    if (file != no_file && file == ahead_file) return seek_ahead(ahead_base + ahead_at + distance);
    return lseek(file, off_t(distance), SEEK_CUR) >= 0;
}

bool file_position(FileHandle file, u32* offset) {
    unsigned long long at = 0;
    if (file != no_file && file == ahead_file) {
        at = ahead_base + ahead_at;
    } else {
        off_t now = lseek(file, 0, SEEK_CUR);
        if (now < 0) return false;
        at = (unsigned long long)now;
    }
    if (at > 0xFFFFFFFFull) return false;
    *offset = u32(at);
    return true;
}

void file_close(FileHandle file) {
    if (file == no_file) return;
    if (file == line_file) line_file = no_file;
    if (file == ahead_file) ahead_file = no_file;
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
    char dos_target[PATH_MAX];
    char temporary[PATH_MAX]; // when named
    char target[PATH_MAX];
};

// A replacement's bytes gather in one block: a file of a few KiB costs one write, a large one a
// write every 64 KiB. A failing write shows at the next block, or at the commit for the last.
FileHandle gather_file = no_file;
u8 gather[1 << 16];
u32 gather_length = 0;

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
    gather_file = no_file;
    gather_length = 0;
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
    LastLevel last;
    if (!host_path_of(dos_target_path, PathUse::create, entry->target, &last) ||
        std::strlen(dos_target_path) >= sizeof entry->dos_target)
        return no_file;
    std::strcpy(entry->dos_target, dos_target_path);
    struct stat info;
    bool target_exists = stat_found(entry->target, last, &info);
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
    if (gather_file == no_file) {
        gather_file = entry->file;
        gather_length = 0;
    }
    return entry->file;
}

namespace {

i32 write_all(FileHandle file, const u8* bytes, u32 count) {
    u32 total = 0;
    while (total < count) {
        signals_check();
        ssize_t n = write(file, bytes + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return total > 0 ? i32(total) : -1;
        if (n == 0) break;
        total += u32(n);
    }
    return i32(total);
}

bool gather_flush() {
    u32 length = gather_length;
    gather_length = 0;
    return length == 0 || write_all(gather_file, gather, length) == i32(length);
}

} // namespace

i32 file_write(FileHandle file, const void* buffer, u32 count) {
    const u8* bytes = static_cast<const u8*>(buffer);
    if (file == no_file || file != gather_file) return write_all(file, bytes, count);
    if (gather_length + count > sizeof gather && !gather_flush()) return -1;
    if (count >= sizeof gather) return write_all(file, bytes, count);
    std::memcpy(gather + gather_length, bytes, count);
    gather_length += count;
    return i32(count);
}

namespace {

void committed(const Replacement& entry) {
    cache_created(entry.target);
    std::strcpy(committed_dos, entry.dos_target);
    std::strcpy(committed_host, entry.target);
    committed_known = true;
}

} // namespace

bool file_commit_replacement(FileHandle file) {
    Replacement* entry = replacement_of(file);
    if (entry == nullptr) return false;
    if (file == gather_file) {
        bool written = gather_flush();
        gather_file = no_file;
        if (!written) {
            file_discard_replacement(file);
            return false;
        }
    }
    if (entry->unnamed) {
        // A target made meanwhile by someone else is left alone: the link fails on it.
        bool linked = link_unnamed(file, entry->target);
        bool closed = close(file) == 0;
        entry->file = no_file;
        if (linked && !closed) unlink(entry->target);
        if (!linked || !closed) return false;
        committed(*entry);
        return true;
    }
    bool closed = close(file) == 0;
    entry->file = no_file;
    if (closed && rename(entry->temporary, entry->target) == 0) {
        committed(*entry);
        return true;
    }
    unlink(entry->temporary);
    return false;
}

void file_discard_replacement(FileHandle file) {
    Replacement* entry = replacement_of(file);
    if (entry == nullptr) return;
    if (file == gather_file) {
        gather_file = no_file;
        gather_length = 0;
    }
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
    if (committed_known && std::strcmp(dos_path, committed_dos) == 0) {
        std::strcpy(host, committed_host);
        committed_known = false;
    } else if (!host_path_of(dos_path, PathUse::existing, host)) {
        return no_file;
    }
    int fd = open(host, O_RDWR | O_CLOEXEC);
    if (fd < 0 || fd > 0x7FFF) {
        if (fd >= 0) close(fd);
        return no_file;
    }
    return FileHandle(fd);
}

long long unix_time_of_dos(u16 date, u16 time) {
    // Installed files mostly share a few dates; the conversion reads the zone file each time.
    static u16 last_date = 0, last_time = 0;
    static long long last_result = -1;
    static bool known = false;
    if (known && date == last_date && time == last_time) return last_result;
    std::tm local{};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    last_result = std::mktime(&local);
    last_date = date;
    last_time = time;
    known = true;
    return last_result;
}

bool file_set_datetime(FileHandle file, u16 date, u16 time) {
    std::time_t stamp = std::time_t(unix_time_of_dos(date, time));
    if (stamp == std::time_t(-1)) return false;
    timespec times[2] = {{stamp, 0}, {stamp, 0}};
    return futimens(file, times) == 0;
}

void set_current_drive(u8 drive) {
    committed_known = false;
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
