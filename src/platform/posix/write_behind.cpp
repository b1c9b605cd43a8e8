#include "platform/posix/write_behind.h"

#include <cerrno>
#include <csignal>
#include <linux/futex.h>
#include <sys/syscall.h>

#include "platform/posix/system_calls.h"

#if VANTREL_RAW_CALLS
extern "C" long vantrel_start_thread(void* stack_top, void (*entry)());
// clone(flags, stack, 0, 0, 0) with the thread's entry waiting on its new stack: the child
// takes it from there and calls it, its frame aligned as the ABI asks. The entry never returns.
asm(R"(
    .text
    .globl vantrel_start_thread
    .hidden vantrel_start_thread
    .type vantrel_start_thread, @function
vantrel_start_thread:
    mov %rsi, -8(%rdi)
    lea -8(%rdi), %rsi
    mov $0x50f00, %edi                  # VM, FS, FILES, SIGHAND, THREAD, SYSVSEM
    xor %edx, %edx
    xor %r10d, %r10d
    xor %r8d, %r8d
    mov $56, %eax                       # clone
    syscall
    test %rax, %rax
    jnz 1f
    pop %rax
    call *%rax
    ud2
1:  ret
    .size vantrel_start_thread, . - vantrel_start_thread
)");
#endif

namespace {

// The writer's side and the first thread's side meet in these words. A side that sleeps says so
// first, and the other wakes it only then (a futex call costs what a small write does): each
// side stores its own word, then reads the other's, so at least one of them sees the other.
u32 posted = 0;        // 1: a block waits to be written or is being written
u32 writer_asleep = 0; // the writer waits for a block
u32 poster_asleep = 0; // the first thread waits for the block to be written
u32 failed = 0;        // the last block could not be written whole
int job_fd = -1;
const u8* job_bytes = nullptr;
u32 job_length = 0;

int state = 0;     // 0: not tried, 1: the writer runs, -1: no writer
int owner_pid = 0; // the process the writer belongs to
bool off_for_tests = false;

// The writer's stack: its loop calls nothing but the kernel.
alignas(16) u8 writer_stack[8192];

#if VANTREL_RAW_CALLS
[[gnu::always_inline, gnu::no_sanitize("address", "undefined")]] inline u32 load(const u32* word) {
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

[[gnu::always_inline, gnu::no_sanitize("address", "undefined")]] inline void store(u32* word,
                                                                                   u32 value) {
    __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}

// Sleeps while *word holds `value` (at once back when it no longer does, or on a signal).
[[gnu::always_inline, gnu::no_sanitize("address", "undefined")]] inline void
sleep_while(u32* word, u32 value) {
    sys_raw_call(SYS_futex, long(word), FUTEX_WAIT_PRIVATE, long(value), 0);
}

[[gnu::always_inline, gnu::no_sanitize("address", "undefined")]] inline void wake(u32* word) {
    sys_raw_call(SYS_futex, long(word), FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, 0);
}

// The writer: runs on the first thread's thread-local storage, so it touches no errno and calls
// no function of the C library or of the sanitizers.
[[noreturn, gnu::no_sanitize("address", "undefined")]] void writer_main() {
    for (;;) {
        while (load(&posted) == 0) {
            store(&writer_asleep, 1);
            if (load(&posted) == 0) sleep_while(&posted, 0);
            store(&writer_asleep, 0);
        }
        u32 done = 0;
        while (done < job_length) {
            long n =
                sys_raw_call(SYS_write, job_fd, long(job_bytes + done), long(job_length - done));
            if (n == -EINTR) continue;
            if (n <= 0) {
                store(&failed, 1);
                break;
            }
            done += u32(n);
        }
        store(&posted, 0);
        if (load(&poster_asleep) != 0) wake(&posted);
    }
}
#endif

} // namespace

bool write_behind_ready() {
    if (off_for_tests) return false;
#if VANTREL_RAW_CALLS
    if (state == 0) {
        // The writer takes no signal: they all go to the first thread, whose handlers know
        // what to do. It starts with every signal blocked, the mask it is made with.
        unsigned long all = ~0UL, before = 0;
        sys_raw_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&all), long(&before), sizeof all);
        long thread = vantrel_start_thread(writer_stack + sizeof writer_stack, writer_main);
        sys_raw_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&before), 0, sizeof before);
        state = thread > 0 ? 1 : -1;
        owner_pid = sys_getpid();
    }
#else
    state = -1;
#endif
    return state == 1 && owner_pid == sys_getpid();
}

void write_behind_post(int fd, const u8* bytes, u32 length) {
#if VANTREL_RAW_CALLS
    job_fd = fd;
    job_bytes = bytes;
    job_length = length;
    store(&posted, 1);
    if (load(&writer_asleep) != 0) wake(&posted);
#else
    (void)fd, (void)bytes, (void)length;
#endif
}

void write_behind_idle() {
#if VANTREL_RAW_CALLS
    if (state != 1) return;
    while (load(&posted) != 0) {
        store(&poster_asleep, 1);
        if (load(&posted) != 0) sleep_while(&posted, 1);
        store(&poster_asleep, 0);
    }
#endif
}

bool write_behind_wait() {
#if VANTREL_RAW_CALLS
    write_behind_idle();
    if (load(&failed) == 0) return true;
    store(&failed, 0);
    return false;
#else
    return true;
#endif
}

void write_behind_off_for_tests(bool off) {
    off_for_tests = off;
}
