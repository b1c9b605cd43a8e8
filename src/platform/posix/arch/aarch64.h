// Everything of the POSIX layer that only aarch64 Linux knows: how a system call is made, the
// calls' numbers, the start-up stack and the return from a signal handler (the shape of
// x86_64.h). The generic call table: no open, dup2, pipe, poll or fork, only their *at and
// newer forms, which the layer takes everywhere.
#pragma once

constexpr const char architecture_name[] = "aarch64";

namespace call {
constexpr long read = 63;
constexpr long write = 64;
constexpr long close = 57;
constexpr long fstatat = 79; // newfstatat: the kernel's stat record, the C library's on aarch64
constexpr long lseek = 62;
constexpr long mmap = 222;
constexpr long mprotect = 226;
constexpr long munmap = 215;
constexpr long rt_sigaction = 134;
constexpr long rt_sigprocmask = 135;
constexpr long rt_sigreturn = 139;
constexpr long ioctl = 29;
constexpr long dup = 23;
constexpr long getpid = 172;
constexpr long clone = 220;
constexpr long wait4 = 260;
constexpr long kill = 129;
constexpr long getcwd = 17;
constexpr long chdir = 49;
constexpr long fchdir = 50;
constexpr long statfs = 43;
constexpr long getdents64 = 61;
constexpr long clock_gettime = 113;
constexpr long exit_group = 94;
constexpr long openat = 56;
constexpr long mkdirat = 34;
constexpr long unlinkat = 35;
constexpr long renameat2 = 276;
constexpr long linkat = 37;
constexpr long readlinkat = 78;
constexpr long fchmod = 52;
constexpr long fchmodat = 53;
constexpr long symlinkat = 36;
constexpr long faccessat = 48;
constexpr long ppoll = 73;
constexpr long utimensat = 88;
constexpr long fallocate = 47;
constexpr long pipe2 = 59;
constexpr long execve = 221;
constexpr long execveat = 281;
constexpr long openat2 = 437;
} // namespace call

// A call with up to six arguments; the kernel's answer as it gives it: -errno on failure.
inline long system_call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                        long f = 0) {
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    register long x5 asm("x5") = f;
    asm volatile("svc #0"
                 : "+r"(x0)
                 : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                 : "memory");
    return x0;
}

// Enters a program unpacked in memory as the kernel enters one: at `entry`, with the stack the
// kernel gave this one (argc on top) and no function registered for the exit (x0 0).
[[noreturn]] inline void arch_enter_program(unsigned long entry, long* stack) {
    register long x0 asm("x0") = 0;
    asm volatile("mov sp, %1\n\tbr %2" : : "r"(x0), "r"(stack), "r"(entry) : "memory");
    __builtin_unreachable();
}

// The kernel's record of a signal's action (its mask one word wide here).
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// A handler returns through the restorer, which asks the kernel to return from the signal.
#define VANTREL_SIGNAL_RETURN_ASM                                                                  \
    "    .text\n"                                                                                  \
    "    .globl vantrel_signal_return\n"                                                           \
    "    .hidden vantrel_signal_return\n"                                                          \
    "    .type vantrel_signal_return, %function\n"                                                 \
    "vantrel_signal_return:\n"                                                                     \
    "    mov x8, #139\n"                                                                           \
    "    svc #0\n"                                                                                 \
    "    .size vantrel_signal_return, . - vantrel_signal_return\n"

// The kernel starts the program here with the stack (aligned to 16) holding argc, argv, the
// environment and the auxiliary vector; vantrel_start(stack) takes them from there and never
// returns. No frame and no return address above it, for a debugger's backtrace.
#define VANTREL_PROCESS_ENTRY_ASM                                                                  \
    "    .text\n"                                                                                  \
    "    .globl _start\n"                                                                          \
    "    .type _start, %function\n"                                                                \
    "_start:\n"                                                                                    \
    "    mov x29, #0\n"                                                                            \
    "    mov x30, #0\n"                                                                            \
    "    mov x0, sp\n"                                                                             \
    "    bl vantrel_start\n"                                                                       \
    "    brk #0\n"                                                                                 \
    "    .size _start, . - _start\n"
