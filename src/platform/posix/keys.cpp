// Key input as DOS direct console input delivers it: one code per call, an extended key as 0
// and then its scan code. Sources: the terminal the presenter draws on, standard input one byte
// per key when it is not a terminal, or a script in tests. A terminal's bytes are decoded here,
// whether the screen is drawn on it or not: its escape sequences are keys, not an Escape and
// then characters, and its erase character is Backspace.
#include "platform/posix/keys.h"

#include <cerrno>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/exit.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/presenter.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_modes.h"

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

// Standard input is a terminal: its bytes go through the decoder.
bool terminal_input = false;
KeyDecoder terminal_keys;
u8 terminal_erase = 0;
// How long the bytes of one sequence may stand apart. A terminal writes a key's sequence at
// once, so this is short; a lone Escape waits this long before it counts.
constexpr int sequence_wait_ms = 50;

void restore_input_mode() {
    if (raw_input_set) terminal_modes_set_flushed(keys_fd, &saved_termios);
    raw_input_set = false;
}

// Keys from a terminal while nothing is drawn on one: no echo, no line editing. The presenter
// sets the modes of the terminal it draws on itself.
void set_raw_input() {
    if (raw_input_set || source == KeySource::terminal || !is_terminal(keys_fd) ||
        !terminal_modes_get(keys_fd, &saved_termios))
        return;
    terminal_erase = saved_termios.c_cc[VERASE] == _POSIX_VDISABLE ? 0 : saved_termios.c_cc[VERASE];
    key_decoder_start(&terminal_keys, terminal_erase);
    termios raw = saved_termios;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_iflag &= ~tcflag_t(ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (terminal_modes_set_flushed(keys_fd, &raw)) {
        raw_input_set = true;
        undo_push(restore_input_mode);
    }
}

// What the end of the input is told with where it leaves the run instead of ending it (nullptr:
// it ends the run); "" once told.
const char* input_end_message = nullptr;

// The end of redirected input: Escape once every file is installed, else the end of the run.
u8 input_ended() {
    if (input_end_message == nullptr)
        platform_input_lost("the input ended before the installation was finished");
    if (input_end_message[0] != '\0') stream_error(input_end_message);
    input_end_message = "";
    return 27;
}

// The next byte of standard input; false when `wait_ms` (if not negative) passed without one.
bool read_input_byte(int wait_ms, u8* byte) {
    set_raw_input();
    timespec deadline{};
    sys_clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += wait_ms / 1000;
    deadline.tv_nsec += long(wait_ms % 1000) * 1000000L;
    for (;;) {
        int timeout = -1;
        if (wait_ms >= 0) {
            timespec now{};
            sys_clock_gettime(CLOCK_MONOTONIC, &now);
            long long left_ms = (deadline.tv_sec - now.tv_sec) * 1000LL +
                                (deadline.tv_nsec - now.tv_nsec + 999999L) / 1000000L;
            if (left_ms <= 0) return false;
            timeout = int(left_ms);
        }
        if (wait_for_input(timeout, "standard input cannot be read") == 0) {
            // Woken without input: by a signal, which may be a change of the window's size.
            if (source == KeySource::terminal) presenter_resized();
            continue;
        }
        ssize_t n = sys_read(keys_fd, byte, 1);
        if (n == 1) return true;
        if (n == 0 && source == KeySource::terminal) platform_input_lost("the terminal was lost");
        if (n == 0) {
            *byte = input_ended();
            return true;
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        platform_input_lost("the terminal was lost");
    }
}

u8 read_input_byte() {
    u8 byte = 0;
    read_input_byte(-1, &byte);
    return byte;
}

// Keys typed on a terminal. A newline is Enter here, as Return is; while its window is too small to
// show the screen, keys wait for a larger one.
u8 read_terminal_key() {
    for (;;) {
        DecodedKey key;
        u8 byte = 0;
        if (!key_decoder_needs_more(terminal_keys))
            key = key_decoder_feed(&terminal_keys, read_input_byte());
        else if (read_input_byte(sequence_wait_ms, &byte))
            key = key_decoder_feed(&terminal_keys, byte);
        else
            key = key_decoder_wait_over(&terminal_keys);
        if (key.count == 0) continue;
        if (source == KeySource::terminal) {
            if (presenter_too_small()) continue;
            if (key.codes[0] == '\n') key.codes[0] = 13;
        }
        if (key.count == 2) {
            scan_code_pending = true;
            pending_scan_code = key.codes[1];
        }
        return key.codes[0];
    }
}

} // namespace

void input_end_leaves(const char* message) {
    input_end_message = message;
}

void keys_reset() {
    input_end_message = nullptr;
    script_codes = nullptr;
    script_count = script_next = 0;
    script_observer = nullptr;
    scan_code_pending = false;
    bool screen_keys = is_terminal(keys_fd) && presenter_kind() == PresenterKind::terminal;
    source = screen_keys ? KeySource::terminal : KeySource::bytes;
    terminal_input = is_terminal(keys_fd);
    // On the terminal drawn on, DEL is Backspace whatever the terminal's setting, as is the
    // terminal entry's own Backspace.
    if (screen_keys) {
        key_decoder_start(&terminal_keys, 127, presenter_utf8());
        key_decoder_use_terminal(&terminal_keys, presenter_terminal());
    } else
        key_decoder_start(&terminal_keys, terminal_erase);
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
    if (source == KeySource::script) {
        if (script_next == script_count) return input_ended();
        if (script_observer != nullptr) script_observer(script_next);
        return script_codes[script_next++];
    }
    return terminal_input ? read_terminal_key() : read_input_byte();
}
