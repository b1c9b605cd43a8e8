#include "platform/posix/replacements.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/exit.h"
#include "platform/posix/file_io.h"
#include "platform/posix/name_cache.h"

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
// A program is created with mode 0777, any other file with 0666: the umask takes its part off
// either way, as for any new file of the user's.
bool next_executable = false;

mode_t new_file_mode() {
    return next_executable ? 0777 : 0666;
}

// The file just committed, while no path has been translated since.
char committed_dos[PATH_MAX];
char committed_host[PATH_MAX];
bool committed_known = false;
u32 committed_generation = 0;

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
    return open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, new_file_mode());
}

bool link_unnamed(int fd, const char* target) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc_path, AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0;
}

// A temporary file's name beside the target, made anew until one is free: created with mode
// 0666 (0777 for a program) less the umask, as any new file of the user's.
int create_temporary(char* path, u32 capacity, const char* target, int dir_length) {
    static unsigned counter = 0;
    static int pid = int(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::snprintf(path, capacity, "%.*s/.vantrel-%d-%u", dir_length, target, pid,
                          ++counter) >= int(capacity))
            return -1;
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode());
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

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

void committed(const Replacement& entry) {
    name_cache_created(entry.target);
    std::strcpy(committed_dos, entry.dos_target);
    std::strcpy(committed_host, entry.target);
    committed_known = true;
    committed_generation = path_generation();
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
    entry->file = handle_of_descriptor(fd);
    if (entry->file == no_file) {
        if (!entry->unnamed) unlink(entry->temporary);
        return no_file;
    }
    if (gather_file == no_file) {
        gather_file = entry->file;
        gather_length = 0;
    }
    return entry->file;
}

void replacement_executable(bool executable) {
    next_executable = executable;
}

i32 file_write(FileHandle file, const void* buffer, u32 count) {
    const u8* bytes = static_cast<const u8*>(buffer);
    if (file == no_file || file != gather_file) return write_all(file, bytes, count);
    if (gather_length + count > sizeof gather && !gather_flush()) return -1;
    if (count >= sizeof gather) return write_all(file, bytes, count);
    std::memcpy(gather + gather_length, bytes, count);
    gather_length += count;
    return i32(count);
}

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

bool replacement_committed_host(const char* dos_path, char* host, u32 capacity) {
    bool known = committed_known && committed_generation == path_generation() &&
                 std::strcmp(dos_path, committed_dos) == 0 &&
                 std::strlen(committed_host) < capacity;
    committed_known = false;
    if (known) std::strcpy(host, committed_host);
    return known;
}

void replacements_reset() {
    committed_known = false;
}
