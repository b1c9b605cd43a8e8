#include "platform/posix/drives.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "payload/dos_name.h"
#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/posix/exit.h"
#include "platform/posix/process.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"

namespace {

constexpr int drive_count = 26;
char* drive_root[drive_count]; // absolute host directory, or null: no such drive
// The drive's directory, held open, plus one (0: none): every path of the drive resolves beneath
// this descriptor, so replacing the directory's own path later changes nothing.
int drive_root_fd_plus_one[drive_count];
char drive_directory[drive_count]
                    [256];   // current directory below the root, host form, no slashes at the ends
int current_drive_index = 2; // C:
// "VANTREL_DRIVE_x=PATH" of the first variable that names no existing directory, or "".
char refused_drive[PATH_MAX + 20];
u32 generation = 0;

// A check that finds no entry at a path and the create of it that follows (the overwrite check
// and the new file, a folder's test and the folder) take one translation: the check's stands in
// for the create's when the create comes next, of the same path, with no other translation or
// change of drive between. The create still opens the directory beneath the drive and asks
// again through it what stands at the name, as it would after a fresh lookup.
char checked_dos[256];
char checked_host[PATH_MAX];
u32 checked_generation = 0;
LastLevel checked_last; // for the directory the check found

bool has_drive_letter(const char* dos_path) {
    return (dos_path[0] | 0x20) >= 'a' && (dos_path[0] | 0x20) <= 'z' && dos_path[1] == ':';
}

// The drive a DOS path names, or the current one.
int drive_of(const char* dos_path) {
    return has_drive_letter(dos_path) ? (dos_path[0] | 0x20) - 'a' : current_drive_index;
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
    bool append(const char* text) { return append(text, text_length(text)); }
};

PathResult translate(const char* dos_path, PathUse use, char* host, u32 capacity,
                     LastLevel* result) {
    ++generation;
    if (result != nullptr) { // the drive's directory itself, unless a level follows
        *result = LastLevel{};
        result->exists = true;
    }
    const char* rest = dos_path;
    int drive = drive_of(dos_path);
    if (has_drive_letter(rest)) rest += 2;
    if (drive_root[drive] == nullptr) return PathResult::no_drive;
    if (result != nullptr) result->drive = drive;
    // Only host_path_of asks with a result, with room for PATH_MAX bytes.
    if (result != nullptr && use == PathUse::create && checked_generation + 1 == generation &&
        text_same(dos_path, checked_dos)) {
        format_text(host, capacity, "%s", checked_host);
        *result = checked_last;
        return PathResult::ok;
    }

    PathBuilder path{host, capacity, 0};
    if (capacity == 0 || !path.append(drive_root[drive])) return PathResult::too_long;
    // The state of the directory `host` names, when a level's lookup just read it.
    bool have_parent = false;
    struct stat parent;
    u32 root_length = path.length;
    // Every level so far was looked up in this translation and is a directory, not a link: only
    // then does the state read of the last level's directory say which directory the path
    // reaches from the drive's (a level above, looked up as part of a longer path, is followed).
    bool levels_looked_up = true;
    if (*rest == '\\') {
        ++rest;
    } else if (drive_directory[drive][0] != '\0') {
        if (!path.append("/") || !path.append(drive_directory[drive])) return PathResult::too_long;
        levels_looked_up = false;
    }

    while (*rest != '\0') {
        u32 length = 0;
        while (rest[length] != '\0' && rest[length] != '\\') ++length;
        const char* end = rest[length] != '\0' ? rest + length : nullptr;
        bool last = end == nullptr || end[1] == '\0';
        if (length == 0) { // a run of backslashes separates like one
            rest += end != nullptr ? 1 : 0;
            continue;
        }
        char name[256 * 3 + 1]; // the level as UTF-8 for the host
        if (length > 255) return PathResult::too_long;
        u32 name_length = 0;
        for (u32 i = 0; i < length; ++i) {
            if (dos_refused_character(u8(rest[i]))) return PathResult::invalid_name;
            name_length += cp437_to_utf8(u8(rest[i]), name + name_length);
        }
        name[name_length] = '\0';
        rest += length + (end != nullptr ? 1 : 0);

        if (result != nullptr) {
            *result = LastLevel{};
            result->drive = drive;
            result->exists = true;
        }
        const bool parent_known = have_parent;
        have_parent = false;
        if (text_same(name, ".")) continue;
        if (text_same(name, "..")) {
            levels_looked_up = false;
            // Up one level, but never above the drive's directory.
            const char* slash = text_last(host + root_length, '/');
            if (slash != nullptr) {
                path.length = u32(slash - host);
                host[path.length] = '\0';
            }
            continue;
        }
        char found[256 * 3 + 1];
        LastLevel level;
        struct stat seen;
        seen.st_nlink = 0; // a directory has links: none means the cache read no state
        bool matched = match_host_entry(host, name, found, sizeof found, last && result != nullptr,
                                        parent_known ? &parent : nullptr, &level, &seen);
        // The directory's state: its lookup's, or the cache's read of the drive's own directory.
        struct stat dir_state = parent_known ? parent : seen;
        if (!parent_known && path.length != root_length) dir_state.st_nlink = 0;
        const bool parent_reached = levels_looked_up && dir_state.st_nlink != 0;
        auto note_parent = [&] {
            if (result == nullptr || !last || !parent_reached) return;
            result->parent_seen = true;
            result->parent_device = dir_state.st_dev;
            result->parent_inode = dir_state.st_ino;
        };
        if (matched) {
            if (!path.append("/") || !path.append(found)) return PathResult::too_long;
            have_parent = level.info_known && S_ISDIR(level.info.st_mode);
            if (have_parent) parent = level.info;
            levels_looked_up = levels_looked_up && have_parent;
            if (result != nullptr) {
                *result = level;
                result->drive = drive;
                result->exists = true;
                note_parent();
            }
            continue;
        }
        if (result != nullptr) result->exists = false;
        note_parent();
        if (!last) return PathResult::not_found;
        for (u32 i = 0; i < name_length; ++i) name[i] = ascii_lower(name[i]);
        if (!path.append("/") || !path.append(name)) return PathResult::too_long;
        if (use == PathUse::create) continue;
        // The name the create that may follow makes; a path cut short is not kept, or it
        // could stand for the shorter path it was cut to.
        if (result != nullptr &&
            format_text(checked_dos, sizeof checked_dos, "%s", dos_path) + 1 < sizeof checked_dos) {
            format_text(checked_host, sizeof checked_host, "%s", host);
            checked_last = *result;
            checked_generation = generation;
        }
        return PathResult::not_found;
    }
    return PathResult::ok;
}

// openat2(2)'s record, the kernel's.
struct OpenHow {
    unsigned long long flags;
    unsigned long long mode;
    unsigned long long resolve;
};
constexpr unsigned long long resolve_no_magiclinks = 0x02;
constexpr unsigned long long resolve_beneath = 0x08;

bool openat2_missing = false; // the kernel said so once, or a test wants the walk

// The part of `host`, a translation on `drive`, below the drive's directory ("." for the
// directory itself).
const char* below_root(int drive, const char* host) {
    const char* rest = host + text_length(drive_root[drive]);
    while (*rest == '/') ++rest;
    return *rest == '\0' ? "." : rest;
}

// Level by level from the drive's directory, following no symbolic link at all: stricter than
// openat2's rule, which lets a link that stays inside be followed.
int walk_beneath(int root_fd, const char* relative, int flags) {
    char levels[PATH_MAX];
    u32 length = text_length(relative);
    if (length >= sizeof levels) return -1;
    std::memcpy(levels, relative, length + 1);
    int dir = root_fd;
    char* level = levels;
    for (;;) {
        char* slash = level;
        while (*slash != '\0' && *slash != '/') ++slash;
        if (*slash == '\0') break;
        *slash = '\0';
        int next = sys_openat(dir, level, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir != root_fd) sys_close(dir);
        if (next < 0) return -1;
        dir = next;
        level = slash + 1; // translations join levels with one slash
    }
    int fd = sys_openat(dir, level, flags | O_NOFOLLOW | O_CLOEXEC);
    if (dir != root_fd) sys_close(dir);
    return fd;
}

// The directory `path` names as the kernel names it: absolute, without links, "." or "..", as
// realpath() gives it; in a block of its own, or nullptr. The kernel knows that name only for
// the current directory, so the run steps into the directory and back.
char* absolute_directory(const char* path) {
    int back = sys_openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back < 0) back = sys_openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (back < 0) return nullptr;
    char name[PATH_MAX];
    bool found = sys_chdir(path) == 0;
    if (found) {
        found = sys_getcwd(name, sizeof name) > 0 && name[0] == '/';
        sys_fchdir(back);
    }
    sys_close(back);
    if (!found) return nullptr;
    u32 length = text_length(name);
    auto* copy = static_cast<char*>(host_block_alloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, name, length + 1);
    return copy;
}

} // namespace

void drives_reset() {
    refused_drive[0] = '\0';
    openat2_missing = false;
    for (int drive = 0; drive < drive_count; ++drive) {
        drive_map(char('A' + drive), nullptr);
        char variable[] = "VANTREL_DRIVE_?";
        variable[sizeof variable - 2] = char('A' + drive);
        const char* dir = environment_value(variable);
        if (dir == nullptr || dir[0] == '\0') continue;
        struct stat info;
        bool directory = sys_fstatat(AT_FDCWD, dir, &info, 0) == 0 && S_ISDIR(info.st_mode);
        if ((!directory || !drive_map(char('A' + drive), dir)) && refused_drive[0] == '\0')
            format_text(refused_drive, sizeof refused_drive, "%s=%s", variable, dir);
    }
    if (drive_root[2] == nullptr) drive_map('C', ".");
    current_drive_index = 2;
    ++generation;
}

bool drives_ready() {
    if (refused_drive[0] == '\0') return true;
    // The host's own bytes, as the user typed them: not read as code page 437.
    char line[sizeof refused_drive + 64];
    u32 length = format_text(line, sizeof line, "vantrel-sfx: %s is not an existing directory\n",
                             refused_drive);
    fd_write_all(STDERR_FILENO, line, length);
    return false;
}

bool drive_map(char letter, const char* host_dir) {
    int drive = ascii_lower(letter) - 'a';
    if (drive < 0 || drive >= drive_count) return false;
    ++generation;
    host_block_free(drive_root[drive]);
    drive_root[drive] = nullptr;
    drive_directory[drive][0] = '\0';
    if (drive_root_fd_plus_one[drive] > 0) sys_close(drive_root_fd_plus_one[drive] - 1);
    drive_root_fd_plus_one[drive] = 0;
    if (host_dir == nullptr) return true;
    drive_root[drive] = absolute_directory(host_dir);
    if (drive_root[drive] == nullptr) return false;
    drive_root_fd_plus_one[drive] =
        sys_openat(AT_FDCWD, drive_root[drive], O_PATH | O_DIRECTORY | O_CLOEXEC) + 1;
    if (drive_root_fd_plus_one[drive] > 0) return true;
    host_block_free(drive_root[drive]);
    drive_root[drive] = nullptr;
    return false;
}

int open_beneath(int drive, const char* host, int flags) {
    if (drive < 0 || drive_root_fd_plus_one[drive] == 0) return -1;
    const int root_fd = drive_root_fd_plus_one[drive] - 1;
    const char* relative = below_root(drive, host);
    if (!openat2_missing) {
        OpenHow how{};
        how.flags = (unsigned long long)(flags | O_CLOEXEC);
        how.resolve = resolve_beneath | resolve_no_magiclinks;
        long fd = sys_call(call::openat2, root_fd, relative, &how, sizeof how);
        if (fd >= 0) return int(fd);
        // Kernels before 5.6, and sandboxes that filter the call, leave the walk.
        if (errno != ENOSYS && errno != EPERM) return -1;
        openat2_missing = true;
    }
    return walk_beneath(root_fd, relative, flags);
}

int open_parent_beneath(int drive, char* host, const char** name) {
    char* slash = const_cast<char*>(text_last(host, '/'));
    // The drive's directory itself has no parent inside the drive.
    if (drive < 0 || drive_root[drive] == nullptr || slash == nullptr ||
        u32(slash - host) < text_length(drive_root[drive]))
        return -1;
    *slash = '\0';
    int dir = open_beneath(drive, host, O_PATH | O_DIRECTORY);
    *slash = '/';
    *name = slash + 1;
    return dir;
}

void beneath_walk_only_for_tests(bool walk_only) {
    openat2_missing = walk_only;
}

const char* drive_root_of(int drive) {
    return drive >= 0 && drive < drive_count ? drive_root[drive] : nullptr;
}

PathResult dos_to_host_path(const char* dos_path, PathUse use, char* host, u32 capacity) {
    return translate(dos_path, use, host, capacity, nullptr);
}

bool host_path_of(const char* dos_path, PathUse use, char* host, LastLevel* last) {
    LastLevel ignored;
    PathResult result = translate(dos_path, use, host, PATH_MAX, last != nullptr ? last : &ignored);
    // A path refused here fails without a system call: its reason in the system's terms.
    constexpr int reasons[] = {0, EINVAL, ENODEV, ENOENT, ENAMETOOLONG};
    if (result != PathResult::ok) errno = reasons[int(result)];
    return result == PathResult::ok;
}

bool stat_found(const char* host, const LastLevel& last, struct stat* info) {
    if (!last.exists) return false;
    if (last.info_known && !S_ISLNK(last.info.st_mode)) {
        *info = last.info;
        return true;
    }
    return sys_fstatat(AT_FDCWD, host, info, 0) == 0;
}

u32 path_generation() {
    return generation;
}

void set_current_drive(u8 drive) {
    ++generation;
    if (drive < drive_count && drive_root[drive] != nullptr) current_drive_index = drive;
}

u8 current_drive() {
    return u8(current_drive_index);
}

bool change_directory(const char* dos_path) {
    char host[PATH_MAX];
    struct stat info;
    if (!host_path_of(dos_path, PathUse::existing, host) ||
        sys_fstatat(AT_FDCWD, host, &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return false;
    int drive = drive_of(dos_path);
    u32 root_length = text_length(drive_root[drive]);
    const char* below = host + root_length;
    while (*below == '/') ++below;
    // DOS's current directory, which is this emulation's: the shell that started us keeps its
    // own whatever we do.
    format_text(drive_directory[drive], sizeof drive_directory[drive], "%s", below);
    return true;
}

const char* drive_current_directory(char letter) {
    int drive = ascii_lower(letter) - 'a';
    return drive >= 0 && drive < drive_count ? drive_directory[drive] : "";
}

bool current_directory(u8 drive, char* dos_path, u32 capacity) {
    int index = drive == 0 ? current_drive() : drive - 1;
    if (index >= drive_count || drive_root[index] == nullptr || capacity == 0) return false;
    // Kept in host form below the drive's root: its levels as they are named on the host.
    const u8* host = reinterpret_cast<const u8*>(drive_directory[index]);
    u32 length = 0;
    while (*host != '\0') {
        u32 code = *host++;
        // The UTF-8 of a code page 437 glyph takes at most three bytes.
        int more = code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        if (more > 0) code &= more == 2 ? 0x0F : 0x1F;
        for (; more > 0; --more) {
            if ((*host & 0xC0) != 0x80) return false;
            code = code << 6 | (*host++ & 0x3F);
        }
        u8 ch = code == '/' ? '\\' : code < 0x80 ? u8(code) : cp437_from_unicode(code, 0);
        if (ch == 0 || length + 1 >= capacity) return false;
        dos_path[length++] = ascii_upper(char(ch));
    }
    dos_path[length] = '\0';
    return true;
}
