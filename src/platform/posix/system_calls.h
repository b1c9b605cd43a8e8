// Kernel calls made through the C library's one syscall() entry instead of a function of its own
// each. In the installer stub every imported function costs its symbol, name, version, relocation
// and table slot, more than the few instructions that pass its arguments on. Each returns what
// the C library's function returns: -1 with errno set on failure.
#pragma once

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

struct pollfd;
struct stat;
struct statfs;
struct timespec;

inline ssize_t sys_read(int fd, void* buffer, size_t count) {
    return syscall(SYS_read, fd, buffer, count);
}

inline ssize_t sys_write(int fd, const void* bytes, size_t count) {
    return syscall(SYS_write, fd, bytes, count);
}

inline int sys_openat(int dir, const char* path, int flags, unsigned mode = 0) {
    return int(syscall(SYS_openat, dir, path, flags, mode));
}

inline int sys_close(int fd) {
    return int(syscall(SYS_close, fd));
}

inline off_t sys_lseek(int fd, off_t offset, int whence) {
    return syscall(SYS_lseek, fd, offset, whence);
}

// The kernel's record is the C library's struct stat on this processor.
inline int sys_fstatat(int dir, const char* path, struct stat* info, int flags) {
    return int(syscall(SYS_newfstatat, dir, path, info, flags));
}

// The kernel's record of a file system's space; statvfs() is made of it.
inline int sys_statfs(const char* path, struct statfs* info) {
    return int(syscall(SYS_statfs, path, info));
}

inline int sys_mkdirat(int dir, const char* path, unsigned mode) {
    return int(syscall(SYS_mkdirat, dir, path, mode));
}

inline int sys_unlinkat(int dir, const char* path, int flags) {
    return int(syscall(SYS_unlinkat, dir, path, flags));
}

inline int sys_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return int(syscall(SYS_renameat, from_dir, from, to_dir, to));
}

inline int sys_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return int(syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}

inline ssize_t sys_getdents64(int fd, void* block, size_t size) {
    return syscall(SYS_getdents64, fd, block, size);
}

// Space for bytes [offset, offset + length) of a file, as fallocate() sets it aside.
inline int sys_fallocate(int fd, int mode, off_t offset, off_t length) {
    return int(syscall(SYS_fallocate, fd, mode, offset, length));
}

inline int sys_chmod(const char* path, unsigned mode) {
    return int(syscall(SYS_chmod, path, mode));
}

// The times of an open file, as futimens() sets them.
inline int sys_futimens(int fd, const timespec times[2]) {
    return int(syscall(SYS_utimensat, fd, nullptr, times, 0));
}

inline int sys_fchmod(int fd, unsigned mode) {
    return int(syscall(SYS_fchmod, fd, mode));
}

// The times of `path` in `dir`, as utimensat() sets them (AT_SYMLINK_NOFOLLOW: a link's own).
inline int sys_utimensat(int dir, const char* path, const timespec times[2], int flags) {
    return int(syscall(SYS_utimensat, dir, path, times, flags));
}

inline int sys_symlinkat(const char* target, int dir, const char* path) {
    return int(syscall(SYS_symlinkat, target, dir, path));
}

inline int sys_getpid() {
    return int(syscall(SYS_getpid));
}

inline int sys_pipe2(int fds[2], int flags) {
    return int(syscall(SYS_pipe2, fds, flags));
}

inline int sys_poll(pollfd* fds, unsigned long count, int wait_ms) {
    return int(syscall(SYS_poll, fds, count, wait_ms));
}

inline int sys_clock_gettime(int clock, timespec* at) {
    return int(syscall(SYS_clock_gettime, clock, at));
}

// Sends `sig` to this process, as raise() does for a program of one thread.
inline int sys_raise(int sig) {
    return int(syscall(SYS_kill, sys_getpid(), sig));
}

// Takes `sig` out of the blocked signals, so that raising it acts at once.
inline void sys_unblock_signal(int sig) {
    unsigned long mask = 1UL << (sig - 1); // the kernel's signal set: bit n - 1 for signal n
    syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &mask, nullptr, sizeof mask);
}

// Ends the process at once with `status`, as _Exit() does.
[[noreturn]] inline void sys_exit(int status) {
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
