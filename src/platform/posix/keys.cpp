// Key input as DOS direct console input delivers it: one code per call, an extended key as 0
// and then its scan code. Sources: the terminal through the presenter, standard input one byte
// per key when it is not a terminal, or a script in tests.
#include "platform/posix/keys.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/exit.h"
#include "platform/posix/presenter.h"

namespace {

enum class KeySource { script, bytes, terminal };

KeySource source = KeySource::bytes;
const u8* script_codes = nullptr;
u32 script_count = 0;
u32 script_next = 0;
void (*script_observer)(u32) = nullptr;
bool scan_code_pending = false;
u8 pending_scan_code = 0;

termios saved_termios;
bool raw_input_set = false;

void restore_input_mode() {
    if (raw_input_set) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
    raw_input_set = false;
}

// Keys from a terminal while nothing is drawn on one: no echo, no line editing.
void set_raw_input() {
    if (raw_input_set || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_termios) != 0)
        return;
    termios raw = saved_termios;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_iflag &= ~tcflag_t(ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
        raw_input_set = true;
        undo_push(restore_input_mode);
    }
}

u8 read_input_byte() {
    set_raw_input();
    for (;;) {
        signals_check();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
        int nfds = fds[1].fd >= 0 ? 2 : 1;
        if (poll(fds, nfds, -1) < 0 && errno != EINTR)
            platform_input_lost("standard input cannot be read");
        if (nfds == 2 && (fds[1].revents & POLLIN)) signals_check();
        if (fds[0].revents == 0) continue;
        u8 byte;
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n == 0) platform_input_lost("the input ended before the installation was finished");
        if (errno == EINTR || errno == EAGAIN) continue;
        platform_input_lost("the terminal was lost");
    }
}

} // namespace

void keys_reset() {
    script_codes = nullptr;
    script_count = script_next = 0;
    script_observer = nullptr;
    scan_code_pending = false;
    bool terminal_keys = isatty(STDIN_FILENO) && presenter_kind() == PresenterKind::terminal;
    source = terminal_keys ? KeySource::terminal : KeySource::bytes;
}

void keys_use_script(const u8* codes, u32 count) {
    source = KeySource::script;
    script_codes = codes;
    script_count = count;
    script_next = 0;
    scan_code_pending = false;
}

u32 keys_script_taken() {
    return script_next;
}

void keys_observe(void (*observer)(u32 index)) {
    script_observer = observer;
}

u8 console_read_key() {
    signals_check();
    if (scan_code_pending) {
        scan_code_pending = false;
        return pending_scan_code;
    }
    presenter_show();
    switch (source) {
    case KeySource::script:
        if (script_next == script_count)
            platform_input_lost("the input ended before the installation was finished");
        if (script_observer != nullptr) script_observer(script_next);
        return script_codes[script_next++];
    case KeySource::bytes:
        return read_input_byte();
    case KeySource::terminal:
        break;
    }
    u8 codes[2];
    if (presenter_read_key(codes) == 2) {
        scan_code_pending = true;
        pending_scan_code = codes[1];
    }
    return codes[0];
}
