// The kernel's calls, made directly (the processor's way of making one is in arch/): the
// installer stub has no C library, and the tests and the packing tool, which do, run the same
// calls. Each returns what the C library's function of that name returns: -1 with errno set on
// failure. Only the *at forms of the path calls, which every Linux processor has.
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>

// One file per processor; a new one is a file of arch/ of the same shape and a line here.
#if defined(__x86_64__)
#include "platform/posix/arch/x86_64.h"
#elif defined(__aarch64__)
#include "platform/posix/arch/aarch64.h"
#elif defined(__i386__)
#include "platform/posix/arch/i386.h"
#else
#error                                                                                             \
    "the POSIX layer's system calls are written for x86-64, aarch64 and i386 (platform/posix/arch)"
#endif

// A processor of 32-bit words reaches files through the calls of 64-bit offsets (arch/ names
// them), each offset in two words, low first.
#if __SIZEOF_LONG__ == 4
#define VANTREL_OFFSETS_IN_TWO_WORDS 1
static_assert(sizeof(off_t) == 8,
              "the layer is built with _FILE_OFFSET_BITS=64 on 32-bit processors");
#include <sys/vfs.h> // statfs64 is told the record's size
#else
#define VANTREL_OFFSETS_IN_TWO_WORDS 0
#endif

struct pollfd;
struct stat;
struct statfs;

// A call with up to five arguments, its answer as the C library gives it. One function for all,
// not inlined: the errno it sets is made in one place, not at each of the calls.
long sys_call5(long number, long a, long b, long c, long d, long e);

template <typename... Arguments> inline long sys_call(long number, Arguments... arguments) {
    static_assert(sizeof...(arguments) <= 5);
    long values[5] = {(long)(arguments)...};
    return sys_call5(number, values[0], values[1], values[2], values[3], values[4]);
}

// Up to `capacity` bytes of the file at `path` (a small one: a terminal's entry, a zone); the
// count read, or -1 when it cannot be opened.
long read_whole_file(const char* path, unsigned char* buffer, unsigned long capacity);

inline ssize_t sys_read(int fd, void* buffer, size_t count) {
    return sys_call(call::read, fd, buffer, count);
}

inline ssize_t sys_write(int fd, const void* bytes, size_t count) {
    return sys_call(call::write, fd, bytes, count);
}

inline int sys_openat(int dir, const char* path, int flags, unsigned mode = 0) {
    return int(sys_call(call::openat, dir, path, flags, mode));
}

inline int sys_close(int fd) {
    return int(sys_call(call::close, fd));
}

inline off_t sys_lseek(int fd, off_t offset, int whence) {
#if VANTREL_OFFSETS_IN_TWO_WORDS
    long long result = 0;
    long done =
        sys_call(call::llseek, fd, long(offset >> 32), long(offset & 0xFFFFFFFF), &result, whence);
    return done < 0 ? -1 : off_t(result);
#else
    return sys_call(call::lseek, fd, offset, whence);
#endif
}

// The kernel's record is the C library's struct stat on this processor.
inline int sys_fstatat(int dir, const char* path, struct stat* info, int flags) {
    return int(sys_call(call::fstatat, dir, path, info, flags));
}

// The kernel's record of a file system's space; statvfs() is made of it.
inline int sys_statfs(const char* path, struct statfs* info) {
#if VANTREL_OFFSETS_IN_TWO_WORDS
    return int(sys_call(call::statfs64, path, sizeof(struct statfs), info));
#else
    return int(sys_call(call::statfs, path, info));
#endif
}

inline int sys_mkdirat(int dir, const char* path, unsigned mode) {
    return int(sys_call(call::mkdirat, dir, path, mode));
}

inline int sys_unlinkat(int dir, const char* path, int flags) {
    return int(sys_call(call::unlinkat, dir, path, flags));
}

inline int sys_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return int(sys_call(call::renameat2, from_dir, from, to_dir, to, 0)); // some lack renameat
}

inline int sys_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return int(sys_call(call::linkat, from_dir, from, to_dir, to, flags));
}

inline ssize_t sys_readlinkat(int dir, const char* path, char* out, size_t capacity) {
    return sys_call(call::readlinkat, dir, path, out, capacity);
}

inline ssize_t sys_getdents64(int fd, void* block, size_t size) {
    return sys_call(call::getdents64, fd, block, size);
}

// Space for bytes [offset, offset + length) of a file, as fallocate() sets it aside.
inline int sys_fallocate(int fd, int mode, off_t offset, off_t length) {
#if VANTREL_OFFSETS_IN_TWO_WORDS
    long result = system_call(call::fallocate, fd, mode, long(offset & 0xFFFFFFFF),
                              long(offset >> 32), long(length & 0xFFFFFFFF), long(length >> 32));
    if (result < 0 && result > -4096) {
        errno = int(-result);
        return -1;
    }
    return 0;
#else
    return int(sys_call(call::fallocate, fd, mode, offset, length));
#endif
}

inline int sys_fchmodat(int dir, const char* path, unsigned mode) {
    return int(sys_call(call::fchmodat, dir, path, mode));
}

inline int sys_faccessat(int dir, const char* path, int mode) {
    return int(sys_call(call::faccessat, dir, path, mode));
}

// The times of an open file, as futimens() sets them.
inline int sys_futimens(int fd, const timespec times[2]) {
    return int(sys_call(call::utimensat, fd, 0L, times, 0));
}

inline long sys_getcwd(char* out, size_t capacity) {
    return sys_call(call::getcwd, out, capacity);
}

inline int sys_chdir(const char* path) {
    return int(sys_call(call::chdir, path));
}

inline int sys_fchdir(int fd) {
    return int(sys_call(call::fchdir, fd));
}

inline int sys_ioctl(int fd, unsigned long request, void* argument) {
    return int(sys_call(call::ioctl, fd, request, argument));
}

inline void* sys_mmap_anonymous(size_t size) {
    long at = system_call(call::mmap, 0, long(size), 0x3 /* read, write */,
                          0x22 /* private, anonymous */, -1, 0);
    return at < 0 && at > -4096 ? nullptr : reinterpret_cast<void*>(at);
}

inline void sys_munmap(void* at, size_t size) {
    system_call(call::munmap, long(at), long(size));
}

inline int sys_fchmod(int fd, unsigned mode) {
    return int(sys_call(call::fchmod, fd, mode));
}

// The times of `path` in `dir`, as utimensat() sets them (AT_SYMLINK_NOFOLLOW: a link's own).
inline int sys_utimensat(int dir, const char* path, const timespec times[2], int flags) {
    return int(sys_call(call::utimensat, dir, path, times, flags));
}

inline int sys_symlinkat(const char* target, int dir, const char* path) {
    return int(sys_call(call::symlinkat, target, dir, path));
}

inline int sys_getpid() {
    return int(sys_call(call::getpid));
}

inline int sys_pipe2(int fds[2], int flags) {
    return int(sys_call(call::pipe2, fds, flags));
}

// poll() as ppoll() makes it, the form every processor has; no signal mask is changed.
inline int sys_poll(pollfd* fds, unsigned long count, int wait_ms) {
    timespec wait{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    return int(sys_call(call::ppoll, fds, count, wait_ms < 0 ? nullptr : &wait, 0L, 8));
}

inline int sys_clock_gettime(int clock, timespec* at) {
    return int(sys_call(call::clock_gettime, clock, at));
}

inline int sys_kill(int pid, int sig) {
    return int(sys_call(call::kill, pid, sig));
}

// Sends `sig` to this process, as raise() does for a program of one thread.
inline int sys_raise(int sig) {
    return int(sys_call(call::kill, sys_getpid(), sig));
}

// Takes `sig` out of the blocked signals, so that raising it acts at once.
inline void sys_unblock_signal(int sig) {
    unsigned long long mask = 1ULL << (sig - 1); // the kernel's set: bit n - 1 for signal n
    system_call(call::rt_sigprocmask, SIG_UNBLOCK, long(&mask), 0, sizeof mask);
}

// A child process, as fork() makes one: 0 in the child, its id in the parent.
inline int sys_fork() {
    return int(sys_call(call::clone, SIGCHLD, 0, 0, 0, 0));
}

// Runs the program of the open file `fd` (with AT_EMPTY_PATH and an empty path).
inline int sys_execveat(int fd, const char* path, char* const argv[], char* const envp[],
                        int flags) {
    return int(sys_call(call::execveat, fd, path, argv, envp, flags));
}

// Runs the program at `path`: only where execveat is missing.
inline int sys_execve(const char* path, char* const argv[], char* const envp[]) {
    return int(sys_call(call::execve, path, argv, envp));
}

inline int sys_wait4(int pid, int* status, int options) {
    return int(sys_call(call::wait4, pid, status, options, nullptr));
}

inline int sys_dup(int fd) {
    return int(sys_call(call::dup, fd));
}

// Ends the process at once with `status`, as _Exit() does.
[[noreturn]] inline void sys_exit(int status) {
    system_call(call::exit_group, status);
    __builtin_unreachable();
}
