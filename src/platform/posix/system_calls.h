// Kernel calls made through the C library's one syscall() entry instead of a function of its own
// each. In the installer stub every imported function costs its symbol, name, version, relocation
// and table slot, more than the few instructions that pass its arguments on. Each returns what
// the C library's function returns: -1 with errno set on failure.
#pragma once

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

struct pollfd;
struct timespec;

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
    return int(syscall(SYS_kill, syscall(SYS_getpid), sig));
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
