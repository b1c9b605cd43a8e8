// The terminal adapter: draws the emulated display on the user's terminal with the escape
// sequences its terminfo entry (or the built-in row of its family) gives. It keeps a copy of
// what the terminal shows and sends only the cells that changed, moving the cursor only where
// the output is not contiguous and changing the colours only where they differ, in one write.
#include "platform/posix/presenter.h"

#include <asm/termbits.h>

#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/posix/exit.h"
#include "platform/posix/locale.h"
#include "platform/posix/process.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_modes.h"
#include "platform/posix/terminfo.h"
#include "platform/posix/video.h"
#include "platform/text.h"

namespace {

PresenterKind kind = PresenterKind::headless;
TerminalCapabilities terminal;
bool taken = false;      // the terminal is ours: its modes set, the alternate screen entered
termios saved_modes;     // as the terminal was found
bool utf8 = true;        // the terminal's character set can show every glyph
bool addressable = true; // the terminal can place its cursor: not a dumb one
bool colour = false;
bool sixteen_colours = false;
bool too_small = false;
int rows = 0, columns = 0; // the window's size when last drawn

u8 shown_cells[screen_cells * 2];
bool shown_valid = false;
bool shown_blink = true;

// What the terminal does now: where its cursor is (-1: not known), its attributes and colours
// (-1: its own), whether the line-drawing set is on, how its cursor shows.
enum PenFlag : u8 { pen_bold = 1, pen_blink = 2, pen_reverse = 4, pen_underline = 8 };
struct Pen {
    u8 flags;
    i16 foreground, background;
};
Pen pen{0, -1, -1};
bool pen_known = false;
bool line_drawing_on = false;
int cursor_row = -1, cursor_col = -1;
int visibility = -1; // 0 hidden, 1 normal, 2 the larger cursor; -1 not known
// The style last sent by DECSCUSR (where the entry has Ss for it), 0 while the terminal has
// its own.
int sent_cursor_style = 0;
bool cursor_shown = false;

char output[8192];
u32 output_length = 0;

void flush_output() {
    fd_write_all(screen_fd, output, output_length);
    output_length = 0;
}

void put_bytes(const char* bytes, u32 length) {
    if (output_length + length > sizeof output) flush_output();
    for (u32 i = 0; i < length; ++i) output[output_length++] = bytes[i];
}

// A capability as it is, its padding left out.
void put_string(int which) {
    const char* text = terminal_string(terminal, which);
    if (text == nullptr) return;
    char formatted[256];
    put_bytes(formatted, terminfo_format(text, nullptr, 0, formatted, sizeof formatted));
}

void put_with(int which, int first, int second = 0) {
    const char* text = terminal_string(terminal, which);
    if (text == nullptr) return;
    char formatted[256];
    const int parameters[2] = {first, second};
    put_bytes(formatted, terminfo_format(text, parameters, 2, formatted, sizeof formatted));
}

void move_to(int row, int col) {
    if (row == cursor_row && col == cursor_col) return;
    put_with(ts_cursor_address, row, col);
    cursor_row = row;
    cursor_col = col;
}

void line_drawing(bool on) {
    if (on == line_drawing_on) return;
    put_string(on ? ts_enter_alt_charset : ts_exit_alt_charset);
    line_drawing_on = on;
}

// The terminal's own attributes and colours again.
void pen_reset() {
    line_drawing(false);
    put_string(ts_attributes_off);
    pen = Pen{0, -1, -1};
    pen_known = true;
}

void set_pen(const Pen& wanted) {
    if (pen_known && wanted.flags == pen.flags && wanted.foreground == pen.foreground &&
        wanted.background == pen.background)
        return;
    // Attributes go off only all at once: from the terminal's own state, each one wanted.
    if (!pen_known || (pen.flags & ~wanted.flags) != 0 ||
        (wanted.foreground < 0 && pen.foreground >= 0))
        pen_reset();
    static const u8 flag_strings[4] = {ts_bold, ts_blink, ts_reverse, ts_underline};
    for (int i = 0; i < 4; ++i)
        if ((wanted.flags & ~pen.flags & (1 << i)) != 0) put_string(flag_strings[i]);
    if (wanted.foreground >= 0 && wanted.foreground != pen.foreground)
        put_with(ts_foreground, wanted.foreground);
    if (wanted.background >= 0 && wanted.background != pen.background)
        put_with(ts_background, wanted.background);
    pen = wanted;
}

void set_visibility(int wanted) {
    if (wanted == visibility) return;
    put_string(wanted == 0   ? ts_cursor_invisible
               : wanted == 1 ? ts_cursor_normal
                             : ts_cursor_visible);
    visibility = wanted;
}

// DOS colour numbers put blue in bit 0 and red in bit 2; the terminal's the other way round.
i16 terminal_colour(int dos) {
    static const u8 base[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return i16(base[dos & 7] + ((dos & 8) != 0 && sixteen_colours ? 8 : 0));
}

// What a terminal shows for a letter of the line-drawing set where it has no such glyph: the
// ASCII stand-ins curses has always used.
char line_drawing_stand_in(char letter) {
    static const char pairs[] = "l+m+k+j+u+t+v+w+n+q-x|`+a:f'g#~o,<+>.v-^h#i#0#y<z>{*|!}fo~p-r-s_";
    for (u32 i = 0; pairs[i] != '\0'; i += 2)
        if (pairs[i] == letter) return pairs[i + 1];
    return '?';
}

// One cell at the cursor, which moves on: its glyph (the fallback's outside UTF-8) in the
// attributes and colours of its DOS attribute. An invisible monochrome cell is a blank whatever
// it holds, in every locale.
void show_cell(u8 ch, u8 attr, bool blink) {
    Pen wanted{0, -1, -1};
    bool blank = false;
    if (colour) {
        int foreground = attr & 0x0F;
        int background = (attr >> 4) & 0x07;
        if ((attr & 0x80) != 0) {
            if (blink)
                wanted.flags |= pen_blink;
            else
                background |= 8;
        }
        if ((foreground & 8) != 0 && !sixteen_colours) wanted.flags |= pen_bold;
        wanted.foreground = terminal_colour(foreground);
        wanted.background = terminal_colour(background);
    } else {
        // Monochrome display: underline, high intensity, reverse video and invisible cells.
        int foreground = attr & 0x07;
        int background = (attr >> 4) & 0x07;
        if (foreground == 0 && background == 0)
            blank = true;
        else if (foreground == 0 && background == 7)
            wanted.flags |= pen_reverse;
        else if (foreground == 1)
            wanted.flags |= pen_underline;
        if ((attr & 0x08) != 0) wanted.flags |= pen_bold;
        if ((attr & 0x80) != 0 && blink) wanted.flags |= pen_blink;
    }
    set_pen(wanted);
    char glyph[4];
    u32 length = 1;
    bool drawn_as_line = false;
    if (blank) {
        glyph[0] = ' ';
    } else if (utf8) {
        length = cp437_to_utf8(ch, glyph);
    } else {
        u8 fallback = cp437_fallback(ch);
        glyph[0] = char(fallback & ~cp437_line_drawing);
        if ((fallback & cp437_line_drawing) != 0) {
            // The terminal's own glyph where its entry pairs one with the letter.
            const char* pairs = terminal_string(terminal, ts_alt_charset_pairs);
            bool paired = false;
            if (pairs != nullptr && terminal_string(terminal, ts_enter_alt_charset) != nullptr)
                for (; pairs[0] != '\0' && pairs[1] != '\0'; pairs += 2)
                    if (pairs[0] == glyph[0]) {
                        glyph[0] = pairs[1];
                        paired = true;
                        break;
                    }
            if (!paired) glyph[0] = line_drawing_stand_in(glyph[0]);
            drawn_as_line = paired;
        }
    }
    line_drawing(drawn_as_line);
    put_bytes(glyph, length);
    // After the last column the cursor stands where the terminal decides.
    if (++cursor_col >= columns) cursor_row = cursor_col = -1;
}

// The terminal's own cursor style again, before the terminal is given back.
void reset_cursor_shape() {
    if (sent_cursor_style != 0) {
        if (terminal_string(terminal, ts_cursor_style_reset) != nullptr)
            put_string(ts_cursor_style_reset);
        else
            put_with(ts_cursor_style, 0);
    }
    sent_cursor_style = 0;
    cursor_shown = false;
}

// cvvis alone does not show a cursor that civis hid on every terminal (tmux and screen only
// make it stand out), so the cursor is shown by cnorm and only then given its shape: by
// DECSCUSR where the terminal takes it (cnorm may reset its blinking, so it follows every
// showing), else by cvvis for the larger insert shape.
void show_cursor(const DisplayState& state) {
    if (cursor_hidden(state)) {
        set_visibility(0);
        cursor_shown = false;
        return;
    }
    bool large = state.cursor_end - state.cursor_start >= 3;
    set_visibility(1);
    if (terminal_string(terminal, ts_cursor_style) != nullptr) {
        int style = large ? 1 : 3; // blinking block, blinking underline: the DOS cursor blinks
        if (!cursor_shown || style != sent_cursor_style) put_with(ts_cursor_style, style);
        sent_cursor_style = style;
    } else if (large) {
        set_visibility(2);
    }
    cursor_shown = true;
    move_to(state.cursor_row, state.cursor_col);
}

void set_program_modes() {
    termios modes = saved_modes;
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO);
    modes.c_iflag &= ~tcflag_t(ICRNL);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    terminal_modes_set_drained(screen_fd, &modes);
}

// The alternate screen, cleared, in the terminal's own colours; nothing known of what it shows.
void enter_screen() {
    put_string(ts_enter_ca_mode);
    put_string(ts_enable_alt_charset);
    line_drawing_on = true; // so that the set is switched off for certain
    pen_reset();
    put_string(ts_clear);
    cursor_row = cursor_col = 0;
    visibility = -1;
    shown_valid = false;
    rows = columns = 0;
}

// The terminal as the run found it: its cursor, attributes, the normal screen and its modes.
void leave_screen() {
    reset_cursor_shape();
    set_visibility(1);
    pen_reset();
    if (rows > 0) {
        cursor_row = cursor_col = -1;
        move_to(rows - 1, 0);
    }
    put_string(ts_exit_ca_mode);
    flush_output();
    terminal_modes_set_drained(screen_fd, &saved_modes);
}

void release_terminal() {
    if (!taken) return;
    leave_screen();
    taken = false;
}

// A suspension gives the terminal back as it was found; resuming draws the whole screen again.
void suspend_terminal() {
    if (taken) leave_screen();
}

void resume_terminal() {
    if (!taken) return;
    set_program_modes();
    enter_screen();
    presenter_show();
}

bool take_terminal() {
    if (taken) return true;
    if (!terminal_modes_get(screen_fd, &saved_modes)) return false;
    taken = true;
    undo_push(release_terminal);
    exit_set_suspension(suspend_terminal, resume_terminal);
    set_program_modes();
    sent_cursor_style = 0;
    cursor_shown = false;
    // The screen left behind when the run ends keeps the colours the terminal showed.
    display_final_colours(!colour           ? FinalColours::none
                          : sixteen_colours ? FinalColours::sixteen
                                            : FinalColours::eight);
    enter_screen();
    return true;
}

void show_notice() {
    pen_reset();
    put_string(ts_clear);
    cursor_row = cursor_col = 0;
    char notice[96];
    u32 length =
        format_text(notice, sizeof notice,
                    "Vantrel needs a window of at least 80x25; this one is %dx%d.", columns, rows);
    put_bytes(notice, length < u32(columns) ? length : u32(columns));
    cursor_row = cursor_col = -1;
    flush_output();
    shown_valid = false;
}

// The dumb terminal's screen: its text again whenever it changed since it was last shown.
void show_as_text() {
    const u8* cells = display_cells();
    bool same = shown_valid;
    for (u32 i = 0; same && i < sizeof shown_cells; ++i) same = shown_cells[i] == cells[i];
    if (same) return;
    for (u32 i = 0; i < sizeof shown_cells; ++i) shown_cells[i] = cells[i];
    shown_valid = true;
    static char text[screen_text_capacity + screen_width + 1];
    u32 length = screen_text(text, screen_text_capacity);
    // A row of dashes below it, so one screen is told from the next.
    for (int i = 0; i < screen_width; ++i) text[length + i] = '-';
    text[length + screen_width] = '\n';
    fd_write_all(screen_fd, text, length + screen_width + 1);
}

} // namespace

void presenter_choose(PresenterKind chosen) {
    kind = chosen;
}

PresenterKind presenter_kind() {
    return kind;
}

const TerminalCapabilities* presenter_terminal() {
    return kind == PresenterKind::terminal ? &terminal : nullptr;
}

u8 presenter_video_mode() {
    if (kind == PresenterKind::headless) return 3;
    utf8 = locale_is_utf8();
    const char* name = environment_value("TERM");
    bool known = terminfo_find(name, &terminal) || terminfo_builtin(name, &terminal);
    addressable = known && terminal_string(terminal, ts_cursor_address) != nullptr;
    if (!addressable) {
        // A terminal that cannot place its cursor gets the screen as lines of text instead.
        kind = PresenterKind::dumb;
        colour = false;
        return 7;
    }
    const char* no_colour = environment_value("NO_COLOR");
    colour = (no_colour == nullptr || no_colour[0] == '\0') && terminal.colours >= 8 &&
             terminal_string(terminal, ts_foreground) != nullptr &&
             terminal_string(terminal, ts_background) != nullptr;
    sixteen_colours = colour && terminal.colours >= 16;
    return colour ? 3 : 7;
}

void presenter_show() {
    if (kind == PresenterKind::dumb) {
        show_as_text();
        return;
    }
    if (kind != PresenterKind::terminal) return;
    if (!take_terminal()) {
        kind = PresenterKind::headless;
        return;
    }
    int now_rows = screen_height, now_columns = screen_width;
    terminal_size(screen_fd, &now_rows, &now_columns);
    if (now_rows != rows || now_columns != columns) {
        // A new size: the terminal may have moved or cut what it showed, so all is drawn anew.
        rows = now_rows;
        columns = now_columns;
        pen_reset();
        put_string(ts_clear);
        cursor_row = cursor_col = 0;
        shown_valid = false;
    }
    too_small = rows < screen_height || columns < screen_width;
    if (too_small) {
        show_notice();
        return;
    }
    const DisplayState& state = display();
    const u8* cells = display_cells();
    if (shown_blink != state.blink) shown_valid = false;
    // With automatic margins and without the newline glitch, the last cell of the window would
    // scroll it: that cell is left alone.
    const int last_cell = rows == screen_height && columns == screen_width &&
                                  terminal.auto_margins && !terminal.eat_newline_glitch
                              ? screen_cells - 1
                              : screen_cells;
    for (int cell = 0; cell < last_cell; ++cell) {
        u8 ch = cells[cell * 2];
        u8 attr = cells[cell * 2 + 1];
        if (shown_valid && shown_cells[cell * 2] == ch && shown_cells[cell * 2 + 1] == attr)
            continue;
        move_to(cell / screen_width, cell % screen_width);
        show_cell(ch, attr, state.blink);
        shown_cells[cell * 2] = ch;
        shown_cells[cell * 2 + 1] = attr;
    }
    shown_valid = true;
    shown_blink = state.blink;
    show_cursor(state);
    flush_output();
}

void display_refresh(bool now) {
    if (kind != PresenterKind::terminal || !taken) return;
    static timespec last{};
    timespec at{};
    sys_clock_gettime(CLOCK_MONOTONIC, &at);
    long long elapsed_ms =
        (at.tv_sec - last.tv_sec) * 1000LL + (at.tv_nsec - last.tv_nsec) / 1000000;
    if (!now && elapsed_ms < 50) return;
    last = at;
    presenter_show();
}

void presenter_resized() {
    if (kind != PresenterKind::terminal || !taken) return;
    signals_take_resize();
    presenter_show();
}

bool presenter_too_small() {
    return too_small;
}

bool presenter_utf8() {
    return utf8;
}
