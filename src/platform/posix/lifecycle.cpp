#include "platform/posix/lifecycle.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/host.h"
#include "platform/posix/presenter.h"

namespace {

constexpr int max_undo_steps = 8;
UndoStep undo_steps[max_undo_steps];
int undo_count = 0;

int wake_pipe[2] = {-1, -1};
volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t suspend_pending = 0;

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_signal(int sig) {
    int saved_errno = errno;
    if (sig == SIGTSTP)
        suspend_pending = 1;
    else if (pending_signal == 0)
        pending_signal = sig;
    if (wake_pipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

void write_all(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void unwind() {
    while (undo_count > 0) undo_steps[--undo_count]();
    if (display().taken) {
        static char text[screen_cells * 3 + screen_rows + 1];
        u32 length = screen_text(text, sizeof text);
        write_all(STDOUT_FILENO, text, length);
        display().taken = false;
    }
}

void install_handler(int sig);
void suspend();

} // namespace

void undo_push(UndoStep step) {
    if (undo_count < max_undo_steps) undo_steps[undo_count++] = step;
}

void platform_exit(int status) {
    unwind();
    std::fflush(nullptr);
    std::_Exit(status);
}

void platform_input_lost(const char* message) {
    unwind();
    std::fprintf(stderr, "vantrel-sfx: %s\n", message);
    std::fflush(nullptr);
    std::_Exit(3);
}

void platform_fatal(const char* message) {
    unwind();
    std::fprintf(stderr, "vantrel-sfx: %s\n", message);
    std::fflush(nullptr);
    std::_Exit(2);
}

namespace {

void install_handler(int sig) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a pending signal must interrupt a blocking read
    sigaction(sig, &action, nullptr);
}

// Suspended from outside: the terminal is given back as it was found, the run stops, and on
// resuming it takes the terminal again and draws the whole screen.
void suspend() {
    suspend_pending = 0;
    presenter_suspend();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(SIGTSTP);
    install_handler(SIGTSTP);
    presenter_resume();
}

} // namespace

void signals_check() {
    if (suspend_pending == 0 && pending_signal == 0) return; // the common case: no system call
    if (wake_pipe[0] >= 0) {
        char drained[16];
        while (read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
    }
    if (suspend_pending != 0 && pending_signal == 0) suspend();
    int sig = pending_signal;
    if (sig == 0) return;
    unwind();
    // Raise it again with the default action, so the parent sees how the run ended.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);
}

int signal_wake_fd() {
    return wake_pipe[0];
}

char** platform_start(int argc, char** argv) {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    for (int sig : handled_signals) install_handler(sig);
    install_handler(SIGTSTP);

    std::setlocale(LC_ALL, ""); // the terminal's character set, for the screen's glyphs
    presenter_choose(isatty(STDOUT_FILENO) ? PresenterKind::terminal : PresenterKind::headless);
    memory_reset();
    drives_reset();
    // The mode settles what kind of terminal this is, and that where keys come from.
    display_reset(presenter_video_mode());
    keys_reset();

    // The run opens its own program file; Linux names the running executable here.
    static char self[] = "/proc/self/exe";
    static char* arguments[64];
    int count = argc < 63 ? argc : 63;
    arguments[0] = self;
    for (int i = 1; i < count; ++i) arguments[i] = argv[i];
    arguments[count < 1 ? 1 : count] = nullptr;
    return arguments;
}

void platform_reset_for_tests() {
    presenter_choose(PresenterKind::headless);
    memory_reset();
    drives_reset();
    keys_reset();
    display_reset(3);
}

int platform_finish(int status) {
    signals_check();
    unwind();
    return status;
}
