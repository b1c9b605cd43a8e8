#include "platform/posix/exit.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_modes.h"

extern "C" void vantrel_signal_return();
asm(VANTREL_SIGNAL_RETURN_ASM);

namespace {

UndoStep undo_steps[undo_capacity];
int undo_count = 0;

ExitHook final_output = nullptr;
ExitHook suspend_hook = nullptr;
ExitHook resume_hook = nullptr;

int wake_pipe[2] = {-1, -1};
volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t suspend_pending = 0;
volatile std::sig_atomic_t resize_pending = 0;

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_signal(int sig) {
    int saved_errno = errno;
    if (sig == SIGTSTP)
        suspend_pending = 1;
    else if (sig == SIGWINCH)
        resize_pending = 1;
    else if (pending_signal == 0)
        pending_signal = sig;
    if (wake_pipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = sys_write(wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

// The kernel's record of a signal's action (arch/), set by the call itself: the installer stub
// has no sigaction(). A handler returns through the restorer, which asks the kernel to return
// from the signal (rt_sigreturn), as the C library's own does.
constexpr unsigned long uses_restorer = 0x04000000; // SA_RESTORER

// No flags else: without SA_RESTART a pending signal interrupts a blocking read; an empty mask.
void set_action(int sig, void (*handler)(int)) {
    KernelSignalAction action{handler, uses_restorer, vantrel_signal_return, 0};
    system_call(call::rt_sigaction, sig, long(&action), 0, sizeof action.mask);
}

void install_handler(int sig) {
    set_action(sig, on_signal);
}

// Suspended from outside: the terminal is given back as it was found, the run stops, and on
// resuming it takes the terminal again and draws the whole screen.
void suspend() {
    suspend_pending = 0;
    if (suspend_hook != nullptr) suspend_hook();
    set_action(SIGTSTP, SIG_DFL);
    sys_unblock_signal(SIGTSTP);
    sys_raise(SIGTSTP);
    install_handler(SIGTSTP);
    if (resume_hook != nullptr) resume_hook();
}

[[noreturn]] void end_with_message(const char* message, int status) {
    exit_unwind();
    char line[512];
    u32 length = format_text(line, sizeof line, "vantrel-sfx: %s\n", message);
    fd_write_all(STDERR_FILENO, line, length);
    sys_exit(status);
}

} // namespace

void fd_write_all(int fd, const char* text, u32 length) {
    while (length > 0) {
        ssize_t n = sys_write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= u32(n);
    }
}

short wait_for_input(int wait_ms, const char* lost_message) {
    signals_check();
    pollfd fds[2] = {{keys_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int nfds = wake_pipe[0] >= 0 ? 2 : 1;
    if (sys_poll(fds, nfds, wait_ms) < 0 && errno != EINTR) platform_input_lost(lost_message);
    if (nfds == 2 && (fds[1].revents & POLLIN)) signals_check();
    return fds[0].revents;
}

bool is_terminal(int fd) {
    termios modes;
    return terminal_modes_get(fd, &modes);
}

int screen_fd = STDOUT_FILENO;
int keys_fd = STDIN_FILENO;
namespace {
int controlling_fd = -1;
}

void terminal_choose() {
    terminal_choice_undo();
    bool keys_typed = is_terminal(STDIN_FILENO);
    bool screen_seen = is_terminal(STDOUT_FILENO);
    if (keys_typed && screen_seen) return;
    // Without a controlling terminal (a service, a pipeline under setsid) the open fails.
    if (controlling_fd < 0)
        controlling_fd = sys_openat(AT_FDCWD, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controlling_fd < 0 || !is_terminal(controlling_fd)) return;
    if (!keys_typed) keys_fd = controlling_fd;
    if (!screen_seen) screen_fd = controlling_fd;
}

void terminal_choice_undo() {
    screen_fd = STDOUT_FILENO;
    keys_fd = STDIN_FILENO;
}

void undo_push(UndoStep step) {
    if (undo_count == undo_capacity) {
        step();
        platform_fatal("internal error: more set-up steps than the undo stack holds");
    }
    undo_steps[undo_count++] = step;
}

void exit_set_final_output(ExitHook write_output) {
    final_output = write_output;
}

void exit_set_suspension(ExitHook suspend_terminal, ExitHook resume_terminal) {
    suspend_hook = suspend_terminal;
    resume_hook = resume_terminal;
}

void exit_lend_terminal() {
    if (suspend_hook != nullptr) suspend_hook();
}

void exit_take_terminal_back() {
    if (resume_hook != nullptr) resume_hook();
}

void exit_unwind() {
    while (undo_count > 0) undo_steps[--undo_count]();
    if (final_output != nullptr) final_output();
}

void platform_exit(int status) {
    exit_unwind();
    sys_exit(status);
}

void platform_input_lost(const char* message) {
    end_with_message(message, 3);
}

void platform_fatal(const char* message) {
    end_with_message(message, 2);
}

void signals_start() {
    if (wake_pipe[0] < 0 && sys_pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    for (int sig : handled_signals) install_handler(sig);
    install_handler(SIGTSTP);
    // A change of the window's size only wakes a wait for keys, which then draws anew.
    install_handler(SIGWINCH);
    // A reader that went away (`setup | true`) makes writes to standard output fail with EPIPE,
    // which the final screen's text ignores: the installation's result and status stand.
    set_action(SIGPIPE, SIG_IGN);
}

void signals_check() {
    if (suspend_pending == 0 && pending_signal == 0) return; // the common case: no system call
    if (wake_pipe[0] >= 0) {
        char drained[16];
        while (sys_read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
    }
    if (suspend_pending != 0 && pending_signal == 0) suspend();
    int sig = pending_signal;
    if (sig == 0) return;
    exit_unwind();
    // Raise it again with the default action, so the parent sees how the run ended.
    set_action(sig, SIG_DFL);
    sys_unblock_signal(sig);
    sys_raise(sig);
    sys_exit(128 + sig);
}

bool signals_take_resize() {
    if (resize_pending == 0) return false;
    resize_pending = 0;
    return true;
}
