// Everything of the POSIX layer that only i386 Linux knows: how a system call is made (int
// $0x80, which every kernel and emulator takes; the vDSO's faster entry would need its
// address from the auxiliary vector), the calls' numbers, the start-up stack and the returns
// from a signal handler (the shape of x86_64.h). Files are reached with 64-bit offsets: the
// layer is built with _FILE_OFFSET_BITS=64, so that off_t, struct stat and struct statfs are
// the kernel's *64 forms, and the calls below are the *64 ones (system_calls.h splits an
// offset into the two words they take).
#pragma once

constexpr const char architecture_name[] = "i386";

namespace call {
constexpr long read = 3;
constexpr long write = 4;
constexpr long close = 6;
constexpr long fstatat = 300; // fstatat64: the kernel's stat64, the C library's 64-bit struct stat
constexpr long llseek = 140;  // _llseek: the offset in two words, the result through a pointer
constexpr long mmap = 192;    // mmap2: its offset in pages (always 0 here)
constexpr long mprotect = 125;
constexpr long munmap = 91;
constexpr long rt_sigaction = 174;
constexpr long rt_sigprocmask = 175;
constexpr long sigreturn = 119; // a handler without SA_SIGINFO gets the old frame
constexpr long ioctl = 54;
constexpr long dup = 41;
constexpr long getpid = 20;
constexpr long clone = 120;
constexpr long wait4 = 114;
constexpr long kill = 37;
constexpr long getcwd = 183;
constexpr long chdir = 12;
constexpr long fchdir = 133;
constexpr long statfs64 = 268; // with the record's size as its second argument
constexpr long getdents64 = 220;
constexpr long clock_gettime = 265;
constexpr long exit_group = 252;
constexpr long openat = 295;
constexpr long mkdirat = 296;
constexpr long unlinkat = 301;
constexpr long renameat2 = 353;
constexpr long linkat = 303;
constexpr long readlinkat = 305;
constexpr long fchmod = 94;
constexpr long fchmodat = 306;
constexpr long symlinkat = 304;
constexpr long faccessat = 307;
constexpr long ppoll = 309;
constexpr long utimensat = 320;
constexpr long fallocate = 324; // offset and length each in two words: six arguments
constexpr long pipe2 = 331;
constexpr long execve = 11;
constexpr long execveat = 358;
constexpr long openat2 = 437;
} // namespace call

// A call with up to six arguments; the kernel's answer as it gives it: -errno on failure. The
// sixth goes in ebp, which the compiler may keep as its frame pointer: it is saved around the
// call, and the fifth and sixth come through memory, as no register is left to hold the sixth.
inline long system_call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                        long f = 0) {
    long last[2] = {e, f};
    long result;
    const long* at = last;
    asm volatile("push %%ebp\n\t"
                 "mov 4(%%edi), %%ebp\n\t"
                 "mov 0(%%edi), %%edi\n\t"
                 "int $0x80\n\t"
                 "pop %%ebp"
                 : "=a"(result), "+D"(at)
                 : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d)
                 : "memory");
    return result;
}

// Enters a program unpacked in memory as the kernel enters one: at `entry`, with the stack the
// kernel gave this one (argc on top) and no function registered for the exit (%edx 0).
[[noreturn]] inline void arch_enter_program(unsigned long entry, long* stack) {
    asm volatile("mov %0, %%esp\n\tjmp *%1" : : "r"(stack), "r"(entry), "d"(0L) : "memory");
    __builtin_unreachable();
}

// The kernel's record of a signal's action: its mask is 64 bits wide, two words here.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long long mask;
};

// A handler returns through the restorer, which asks the kernel to return from the signal. Set
// without SA_SIGINFO, the handler gets the old frame: the signal's number is taken off it
// first, and sigreturn (not rt_sigreturn) reads the rest.
#define VANTREL_SIGNAL_RETURN_ASM                                                                  \
    "    .text\n"                                                                                  \
    "    .globl vantrel_signal_return\n"                                                           \
    "    .hidden vantrel_signal_return\n"                                                          \
    "    .type vantrel_signal_return, @function\n"                                                 \
    "vantrel_signal_return:\n"                                                                     \
    "    pop %eax\n"                                                                               \
    "    mov $119, %eax\n"                                                                         \
    "    int $0x80\n"                                                                              \
    "    .size vantrel_signal_return, . - vantrel_signal_return\n"

// The kernel starts the program here with the stack holding argc, argv, the environment and
// the auxiliary vector; vantrel_start(stack) takes them from there and never returns. The
// stack is aligned to 16 at the call, as the ABI asks.
#define VANTREL_PROCESS_ENTRY_ASM                                                                  \
    "    .text\n"                                                                                  \
    "    .globl _start\n"                                                                          \
    "    .type _start, @function\n"                                                                \
    "_start:\n"                                                                                    \
    "    xor %ebp, %ebp\n"                                                                         \
    "    mov %esp, %eax\n"                                                                         \
    "    and $-16, %esp\n"                                                                         \
    "    sub $12, %esp\n"                                                                          \
    "    push %eax\n"                                                                              \
    "    call vantrel_start\n"                                                                     \
    "    hlt\n"                                                                                    \
    "    .size _start, . - _start\n"
