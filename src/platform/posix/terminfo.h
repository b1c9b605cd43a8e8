// What the presenter and the keys need to know of a terminal, from its compiled terminfo entry
// (term(5): the legacy format with 16-bit numbers and the one with 32-bit numbers, with their
// extended capabilities), or from the built-in rows for the common families where the system
// has no entry. A pure piece apart from terminfo_find, which reads the entry's file.
#pragma once

#include "platform/types.h"

// The capabilities used, in the order of the table that gives each one's place in an entry.
enum TerminalString : u8 {
    ts_clear,
    ts_cursor_address, // cup
    ts_cursor_invisible,
    ts_cursor_normal,
    ts_cursor_visible, // cvvis: the larger cursor
    ts_enter_alt_charset,
    ts_exit_alt_charset,
    ts_enable_alt_charset, // enacs: the line-drawing set made ready, once
    ts_blink,
    ts_bold,
    ts_reverse,
    ts_underline,
    ts_attributes_off, // sgr0
    ts_enter_ca_mode,  // smcup: the alternate screen
    ts_exit_ca_mode,
    ts_alt_charset_pairs, // acsc
    ts_foreground,        // setaf
    ts_background,        // setab
    ts_cursor_style,      // Ss (extended): DECSCUSR
    ts_cursor_style_reset,
    ts_key_backspace,
    ts_key_up, // the keys from here on are in scan-code order of terminal_key_scans
    ts_key_down,
    ts_key_left,
    ts_key_right,
    ts_key_home,
    ts_key_end,
    ts_key_insert,
    ts_key_delete,
    ts_key_page_up,
    ts_key_page_down,
    ts_key_back_tab,
    ts_key_f1,
    ts_key_f2,
    ts_key_f3,
    ts_key_f4,
    ts_key_f5,
    ts_key_f6,
    ts_key_f7,
    ts_key_f8,
    ts_key_f9,
    ts_key_f10,
    terminal_string_count
};
constexpr int terminal_first_key = ts_key_up;
// The DOS scan code of each key from ts_key_up on.
extern const u8 terminal_key_scans[terminal_string_count - terminal_first_key];

struct TerminalCapabilities {
    bool auto_margins;       // am: writing the last column moves the cursor on
    bool eat_newline_glitch; // xenl: ... only with the next character
    int colours;             // -1 for none
    // Each capability's text, nullptr for none: in the entry's bytes, or in the built-in rows.
    const char* strings[terminal_string_count];
};

// The capability's text, or nullptr when the terminal has none.
inline const char* terminal_string(const TerminalCapabilities& terminal, int which) {
    return terminal.strings[which];
}

// Reads a compiled entry, whose bytes must outlive the capabilities (their texts lie in them);
// false when the bytes are none (the capabilities are then empty).
bool terminfo_parse(const u8* bytes, u32 size, TerminalCapabilities* out);
// The entry for `name` where ncurses looks for it: $TERMINFO, ~/.terminfo, each of
// $TERMINFO_DIRS (an empty one standing for the system's), /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo; false when none is found.
bool terminfo_find(const char* name, TerminalCapabilities* out);
// The built-in capabilities of the family `name` belongs to (xterm-like terminals, the Linux
// console, screen and tmux, vt100 and vt220); false for a name of none of them.
bool terminfo_builtin(const char* name, TerminalCapabilities* out);

// A parameterized capability with `parameters` (up to 9) filled in, as tparm does, its padding
// ($<...>) left out; returns the length written (cut to `capacity` - 1, NUL-terminated).
u32 terminfo_format(const char* capability, const int* parameters, int count, char* out,
                    u32 capacity);
