// Everything of the POSIX layer that only x86-64 Linux knows: how a system call is made, the
// calls' numbers, the start-up stack and the return from a signal handler. Another processor is
// another file of this shape; nothing outside it names a register or a call number.
#pragma once

constexpr const char architecture_name[] = "x86-64";

namespace call {
constexpr long read = 0;
constexpr long write = 1;
constexpr long close = 3;
constexpr long fstatat = 262; // newfstatat: the kernel's stat record, the C library's on x86-64
constexpr long lseek = 8;
constexpr long mmap = 9;
constexpr long mprotect = 10;
constexpr long munmap = 11;
constexpr long rt_sigaction = 13;
constexpr long rt_sigprocmask = 14;
constexpr long rt_sigreturn = 15;
constexpr long ioctl = 16;
constexpr long dup = 32;
constexpr long getpid = 39;
constexpr long clone = 56;
constexpr long wait4 = 61;
constexpr long kill = 62;
constexpr long getcwd = 79;
constexpr long chdir = 80;
constexpr long fchdir = 81;
constexpr long fchmod = 91;
constexpr long statfs = 137;
constexpr long getdents64 = 217;
constexpr long clock_gettime = 228;
constexpr long exit_group = 231;
constexpr long openat = 257;
constexpr long mkdirat = 258;
constexpr long unlinkat = 263;
constexpr long renameat2 = 316; // Linux 3.15; renameat is missing on newer processors' tables
constexpr long linkat = 265;
constexpr long symlinkat = 266;
constexpr long readlinkat = 267;
constexpr long fchmodat = 268;
constexpr long faccessat = 269;
constexpr long ppoll = 271;
constexpr long utimensat = 280;
constexpr long fallocate = 285;
constexpr long pipe2 = 293;
constexpr long execve = 59;
constexpr long execveat = 322; // Linux 3.19
constexpr long openat2 = 437;  // Linux 5.6
} // namespace call

// A call with up to six arguments; the kernel's answer as it gives it: -errno on failure.
inline long system_call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                        long f = 0) {
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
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
    "    .type vantrel_signal_return, @function\n"                                                 \
    "vantrel_signal_return:\n"                                                                     \
    "    mov $15, %eax\n"                                                                          \
    "    syscall\n"                                                                                \
    "    .size vantrel_signal_return, . - vantrel_signal_return\n"

// The kernel starts the program here with the stack holding argc, argv, the environment and
// the auxiliary vector; vantrel_start(stack) takes them from there and never returns.
#define VANTREL_PROCESS_ENTRY_ASM                                                                  \
    "    .text\n"                                                                                  \
    "    .globl _start\n"                                                                          \
    "    .type _start, @function\n"                                                                \
    "_start:\n"                                                                                    \
    "    xor %ebp, %ebp\n"                                                                         \
    "    mov %rsp, %rdi\n"                                                                         \
    "    and $-16, %rsp\n"                                                                         \
    "    call vantrel_start\n"                                                                     \
    "    hlt\n"                                                                                    \
    "    .size _start, . - _start\n"

// Enters a program unpacked in memory as the kernel enters one: at `entry`, with the stack the
// kernel gave this one (argc on top) and no function registered for the exit (%rdx 0).
[[noreturn]] inline void arch_enter_program(unsigned long entry, long* stack) {
    asm volatile("mov %0, %%rsp\n\tjmp *%1" : : "r"(stack), "r"(entry), "d"(0L) : "memory");
    __builtin_unreachable();
}
