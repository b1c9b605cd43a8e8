#include "platform/posix/replacements.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/exit.h"
#include "platform/posix/file_io.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/name_cache.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"

namespace {

// A new file is written without a name (O_TMPFILE) in the target's directory, which is held
// open from the check to the commit: the bytes get a name only once they are all there, so a
// run killed in any way leaves nothing partial. A target that does not exist gets the file by a
// link; one that exists, or appeared meanwhile, by a link to a fresh temporary name renamed over
// it at once. Where the file system has no unnamed files, the file is written under the
// temporary name from the start, and the undo stack removes it on every ending it can see.
// A slot not in use holds nothing open: all zero, as the table starts, with no code to set it.
struct Replacement {
    bool in_use; // `file` is open
    FileHandle file;
    int dir;       // the target's directory, opened beneath the drive's
    bool dir_held; // `dir` is the held folder's, closed with it
    bool unnamed;
    bool target_existed;
    unsigned long long bytes; // written so far, for the test capacity
    char name[NAME_MAX + 1];  // the target's name in `dir`
    char temporary[48];       // a name in `dir`, while the file has one of its own
    char dos_target[PATH_MAX];
    char target[PATH_MAX]; // the host path, for the name cache
    int drive;             // the drive the target lies on; -1 for a file of host names
    bool stamped;          // `stamp` is set on the file before it takes its name
    HostStamp stamp;
};

// A replacement's bytes gather in one block: a file of a few KiB costs one write, a large one a
// write every 32 KiB (every page of the block is touched then: it stays small). A failing write
// shows at the next block, or at the commit for the last.
FileHandle gather_file = no_file;
u8 gather[1 << 15];
u32 gather_length = 0;

constexpr int max_replacements = 4;
Replacement replacements[max_replacements];
bool cleanup_registered = false;
// A program is created with mode 0777, any other file with 0666: the umask takes its part off
// either way, as for any new file of the user's.
bool next_executable = false;
bool keep_newcomers = false; // a name made meanwhile is not replaced

mode_t new_file_mode() {
    return next_executable ? 0777 : 0666;
}

// The file just committed stays open while no path has been translated since: the installer
// reopens it at once to set its date, and gets this descriptor instead of a second lookup.
char committed_dos[PATH_MAX];
int committed_fd = -1;
u32 committed_generation = 0;

// The folder the last file went into stays open for the files that follow into it, so that
// each file costs no lookup of its folder: it is used while the translation of the next path
// finds the same directory at that path (its device and inode), which that translation reads
// anyway. It was opened beneath the drive's directory, as every folder is.
struct HeldFolder {
    int fd = -1;
    int drive = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char path[PATH_MAX]; // its host path
};
HeldFolder held;

void forget_held_folder() {
    if (held.fd >= 0) sys_close(held.fd);
    held.fd = -1;
}

// The held folder's descriptor for the folder of host path `target` (its last level cut off),
// as its translation `last` found it; -1 when it is not that folder.
int held_folder_for(const char* target, const LastLevel& last) {
    const char* slash = text_last(target, '/');
    if (held.fd < 0 || slash == nullptr || !last.parent_seen || last.drive != held.drive ||
        last.parent_device != held.device || last.parent_inode != held.inode)
        return -1;
    u32 length = u32(slash - target);
    return text_length(held.path) == length && std::memcmp(held.path, target, length) == 0 ? held.fd
                                                                                           : -1;
}

// The entry's folder becomes the held one, in place of the last (unless a file still being
// written uses that).
void hold_folder(Replacement& entry, int drive) {
    for (const Replacement& other : replacements)
        if (other.in_use && other.dir_held) return;
    const char* slash = text_last(entry.target, '/');
    struct stat info;
    if (slash == nullptr || u32(slash - entry.target) >= sizeof held.path ||
        sys_fstatat(entry.dir, "", &info, AT_EMPTY_PATH) != 0)
        return;
    forget_held_folder();
    held.fd = entry.dir;
    held.drive = drive;
    held.device = info.st_dev;
    held.inode = info.st_ino;
    std::memcpy(held.path, entry.target, u32(slash - entry.target));
    held.path[slash - entry.target] = '\0';
    entry.dir_held = true;
}

// Writes past this many bytes in all fail as on a full disk; -1: the host's own disk.
long long capacity_for_tests = -1;
unsigned long long bytes_held = 0; // written to replacements not discarded

Replacement* replacement_of(FileHandle file) {
    for (Replacement& entry : replacements)
        if (entry.in_use && entry.file == file) return &entry;
    return nullptr;
}

void forget_committed() {
    if (committed_fd >= 0) sys_close(committed_fd);
    committed_fd = -1;
}

// Closes the file and its directory, and removes the temporary name if it has one.
void release(Replacement& entry) {
    if (entry.file != no_file) sys_close(entry.file);
    if (entry.temporary[0] != '\0') sys_unlinkat(entry.dir, entry.temporary, 0);
    if (entry.dir >= 0 && !entry.dir_held) sys_close(entry.dir);
    entry.file = no_file;
    entry.dir = -1;
    entry.dir_held = false;
    entry.temporary[0] = '\0';
    entry.in_use = false;
}

// Whatever way the run ends, no temporary file stays behind.
void remove_pending_replacements() {
    gather_file = no_file;
    gather_length = 0;
    for (Replacement& entry : replacements)
        if (entry.in_use) release(entry);
    forget_committed();
    forget_held_folder();
}

// Linking an unnamed file by its descriptor (AT_EMPTY_PATH) needs a privilege most users lack,
// or a kernel that lets a file's opener link it; elsewhere it takes its /proc/self/fd entry,
// which costs a walk through /proc for every file.
bool unnamed_files_usable() {
    static int usable = -1;
    struct stat info;
    if (usable < 0)
        usable =
            sys_fstatat(AT_FDCWD, "/proc/self/fd", &info, 0) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
    return usable == 1;
}

// ".vantrel-PID-N", the temporary name of a run (name_temporary below), whose process is gone:
// killed between linking its file and renaming it over the target (SIGKILL, which no run can
// see), or, where the file system has no unnamed files, while writing it.
bool left_by_stopped_run(const char* name) {
    const char prefix[] = ".vantrel-";
    u32 at = 0;
    for (; prefix[at] != '\0'; ++at)
        if (name[at] != prefix[at]) return false;
    long pid = 0;
    for (; name[at] >= '0' && name[at] <= '9' && pid < 0x40000000; ++at)
        pid = pid * 10 + (name[at] - '0');
    if (pid <= 0 || name[at++] != '-' || name[at] == '\0') return false;
    for (; name[at] != '\0'; ++at)
        if (name[at] < '0' || name[at] > '9') return false;
    return sys_kill(int(pid), 0) != 0 && errno == ESRCH;
}

// Removes such a file that the name cache reads in `dir` (never anything but a regular file)
// and says so. False when it stays.
bool remove_leftover(int dir_fd, const char* dir, const char* name) {
    if (name[0] != '.' || !left_by_stopped_run(name)) return false;
    struct stat info;
    if (sys_fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        sys_unlinkat(dir_fd, name, 0) != 0)
        return false;
    char line[PATH_MAX + 128];
    u32 length = format_text(
        line, sizeof line, "vantrel-sfx: removed %s/%s, left by an installation that was stopped\n",
        dir, name);
    fd_write_all(2, line, length);
    return true;
}

// Gives the entry's file a fresh temporary name in its directory: a link for an unnamed file,
// a new empty file (mode 0666, 0777 for a program, less the umask, as any new file of the user's)
// otherwise.
int name_temporary(Replacement& entry) {
    static unsigned counter = 0;
    static int pid = int(sys_getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        format_text(entry.temporary, sizeof entry.temporary, ".vantrel-%d-%u", pid, ++counter);
        if (entry.unnamed) {
            if (link_unnamed(entry.file, entry.dir, entry.temporary)) return entry.file;
        } else {
            int fd = sys_openat(entry.dir, entry.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                                new_file_mode());
            if (fd >= 0) return fd;
        }
        if (errno != EEXIST) break;
    }
    entry.temporary[0] = '\0';
    return -1;
}

// The target as it stands: absent, or a writable regular file that may be replaced. A symbolic
// link in its place is refused, wherever it leads. A read-only file with other names keeps its
// mode (the read-only attribute is not cleared on it, see file_set_attributes): its entry is
// replaced, the file under its other names stays as it was.
enum class TargetState { absent, replaceable, refused };

TargetState target_state(const Replacement& entry, bool read_only_too = false) {
    struct stat info;
    if (sys_fstatat(entry.dir, entry.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? TargetState::absent : TargetState::refused;
    if (S_ISREG(info.st_mode) &&
        (read_only_too || (info.st_mode & S_IWUSR) != 0 || info.st_nlink > 1))
        return TargetState::replaceable;
    errno = S_ISDIR(info.st_mode) ? EISDIR : EACCES; // the reason the file was not written
    return TargetState::refused;
}

// The mode and times a file of host names takes before its name: the writes are all done.
bool apply_stamp(const Replacement& entry) {
    if (!entry.stamped) return true;
    timespec times[2] = {{0, 0}, {0, 0}};
    times[0].tv_sec =
        time_t((unsigned long long)(u32(entry.stamp.seconds_high)) << 32 | entry.stamp.seconds_low);
    times[0].tv_nsec = long(entry.stamp.nanoseconds);
    times[1] = times[0];
    return sys_fchmod(entry.file, entry.stamp.mode & 0777) == 0 &&
           sys_futimens(entry.file, times) == 0;
}

i32 write_all(FileHandle file, const u8* bytes, u32 count) {
    u32 total = 0;
    while (total < count) {
        signals_check();
        ssize_t n = sys_write(file, bytes + total, count - total);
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

// The bytes go in place of the target: by a link where there was none, else by a rename.
bool put_in_place(Replacement& entry) {
    if (!entry.target_existed) {
        // Another program made the name while the file was written: it is replaced, as the
        // overwrite question, had the name been there, would have let it be; under "never"
        // it stays, and the new file never takes a name that stands. The name cache had the
        // name absent, so it is behind (see dir_create).
        if (entry.unnamed) {
            if (link_unnamed(entry.file, entry.dir, entry.name)) return true;
            if (errno != EEXIST) return false;
            name_cache_reset();
            if (keep_newcomers) return false;
        } else if (keep_newcomers) {
            if (sys_linkat(entry.dir, entry.temporary, entry.dir, entry.name, 0) != 0) {
                if (errno == EEXIST) name_cache_reset();
                return false;
            }
            sys_unlinkat(entry.dir, entry.temporary, 0);
            entry.temporary[0] = '\0';
            return true;
        }
    }
    if (entry.unnamed && name_temporary(entry) < 0) return false;
    if (sys_renameat(entry.dir, entry.temporary, entry.dir, entry.name) != 0) return false;
    entry.temporary[0] = '\0';
    return true;
}

// The rest of a replacement's making, once its directory is open in `entry.dir` and its name
// set: the state of what stands at the name, then the new file, unnamed where it can be.
FileHandle create_in_directory(Replacement& entry, bool may_exist, bool read_only_too) {
    entry.temporary[0] = '\0';
    entry.bytes = 0;
    TargetState state = may_exist ? target_state(entry, read_only_too) : TargetState::absent;
    if (state == TargetState::refused) {
        release(entry);
        return no_file;
    }
    entry.target_existed = state == TargetState::replaceable;
    if (!cleanup_registered) {
        undo_push(remove_pending_replacements);
        cleanup_registered = true;
    }
    int fd = unnamed_files_usable()
                 ? sys_openat(entry.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, new_file_mode())
                 : -1;
    entry.unnamed = fd >= 0;
    if (fd < 0) fd = name_temporary(entry);
    entry.file = handle_of_descriptor(fd);
    if (entry.file == no_file) {
        release(entry);
        return no_file;
    }
    entry.in_use = true;
    if (gather_file == no_file) {
        gather_file = entry.file;
        gather_length = 0;
    }
    return entry.file;
}

} // namespace

FileHandle file_create_replacement(const char* dos_target_path) {
    FileHandle host_file = no_file;
    if (host_replacement_taken(&host_file)) return host_file;
    forget_committed();
    Replacement* entry = nullptr;
    for (Replacement& candidate : replacements)
        if (entry == nullptr && !candidate.in_use) entry = &candidate;
    if (entry == nullptr) return no_file;
    entry->file = no_file;
    LastLevel last;
    if (!host_path_of(dos_target_path, PathUse::create, entry->target, &last) ||
        text_length(dos_target_path) >= sizeof entry->dos_target)
        return no_file;
    format_text(entry->dos_target, sizeof entry->dos_target, "%s", dos_target_path);
    entry->drive = last.drive;
    const char* name = nullptr;
    entry->dir = held_folder_for(entry->target, last);
    entry->dir_held = entry->dir >= 0;
    if (entry->dir_held)
        name = text_last(entry->target, '/') + 1;
    else
        entry->dir = open_parent_beneath(last.drive, entry->target, &name);
    if (entry->dir < 0) return no_file;
    format_text(entry->name, sizeof entry->name, "%s", name);
    entry->stamped = false;
    return create_in_directory(*entry, last.exists, false);
}

FileHandle replacement_create_in(int dir, const char* name, const char* host_path,
                                 const HostStamp& stamp) {
    forget_committed();
    Replacement* entry = nullptr;
    for (Replacement& candidate : replacements)
        if (entry == nullptr && !candidate.in_use) entry = &candidate;
    if (entry == nullptr || text_length(name) >= sizeof entry->name ||
        text_length(host_path) >= sizeof entry->target) {
        sys_close(dir);
        return no_file;
    }
    entry->file = no_file;
    entry->dir = dir;
    entry->dir_held = false;
    entry->drive = -1;
    entry->dos_target[0] = '\0';
    format_text(entry->target, sizeof entry->target, "%s", host_path);
    format_text(entry->name, sizeof entry->name, "%s", name);
    entry->stamped = true;
    entry->stamp = stamp;
    return create_in_directory(*entry, true, true);
}

void replacement_options(bool executable, bool keep) {
    next_executable = executable;
    keep_newcomers = keep;
}

void file_expect_size(FileHandle file, u32 size) {
    reserve_file_space(file, size);
}

i32 file_write(FileHandle file, const void* buffer, u32 count) {
    const u8* bytes = static_cast<const u8*>(buffer);
    if (capacity_for_tests >= 0) {
        if (Replacement* entry = replacement_of(file)) {
            if (bytes_held + count > (unsigned long long)capacity_for_tests) {
                errno = ENOSPC;
                return -1;
            }
            bytes_held += count;
            entry->bytes += count;
        }
    }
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
    if (!apply_stamp(*entry) || !put_in_place(*entry)) {
        file_discard_replacement(file);
        return false;
    }
    name_cache_created(entry->target, entry->dir);
    // A file of host names is no DOS path's: its folder is not held for the next translation.
    if (!entry->dir_held && entry->drive >= 0) hold_folder(*entry, entry->drive);
    committed_fd = file;
    format_text(committed_dos, sizeof committed_dos, "%s", entry->dos_target);
    committed_generation = path_generation();
    entry->file = no_file; // the descriptor now belongs to the committed file
    release(*entry);
    return true;
}

void file_discard_replacement(FileHandle file) {
    Replacement* entry = replacement_of(file);
    if (entry == nullptr) return;
    if (file == gather_file) {
        gather_file = no_file;
        gather_length = 0;
    }
    bytes_held -= entry->bytes;
    release(*entry);
}

FileHandle replacement_take_committed(const char* dos_path) {
    bool known = committed_fd >= 0 && committed_generation == path_generation() &&
                 text_same(dos_path, committed_dos);
    if (!known) {
        forget_committed();
        return no_file;
    }
    FileHandle file = FileHandle(committed_fd);
    committed_fd = -1;
    return file;
}

void replacements_capacity_for_tests(long long bytes) {
    capacity_for_tests = bytes;
    bytes_held = 0;
}

long long replacements_room_for_tests() {
    if (capacity_for_tests < 0) return -1;
    unsigned long long capacity = (unsigned long long)capacity_for_tests;
    return bytes_held >= capacity ? 0 : (long long)(capacity - bytes_held);
}

void replacements_reset() {
    name_cache_on_each_entry(remove_leftover);
    forget_committed();
    forget_held_folder();
    replacements_capacity_for_tests(-1);
}
