// The terminal adapter: draws the emulated display with ncursesw and reads keys through it.
// It keeps a copy of what the terminal shows and hands curses only the cells that changed.
#include "platform/posix/presenter.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/posix/exit.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/video.h"
#include "platform/text.h"

namespace {

PresenterKind kind = PresenterKind::headless;
SCREEN* terminal = nullptr;
bool utf8 = true;        // the terminal's character set can show every glyph
bool addressable = true; // the terminal can place its cursor: not a dumb one
bool colour = false;
bool sixteen_colours = false;
bool too_small = false;

u8 shown_cells[screen_cells * 2];
bool shown_valid = false;
bool shown_blink = true;

// The cursor's shape goes by DECSCUSR only where the terminal's terminfo entry has Ss for it; the
// style last sent, 0 while the terminal has its own.
const char* set_cursor_style = nullptr;
const char* reset_cursor_style = nullptr;
int sent_cursor_style = 0;
bool cursor_shown = false;

short pair_of[256]; // (background << 4 | foreground) -> curses pair, 0 when not yet made
short next_pair = 1;

// The streams curses draws on and reads from: standard output and input, or the controlling
// terminal that stands in for either. Sequences sent past curses go the same way.
FILE* screen_stream = nullptr;
FILE* keys_stream = nullptr;

int put_on_screen(int ch) {
    return std::fputc(ch, screen_stream);
}

void send_sequence(const char* sequence) {
    tputs(sequence, 1, put_on_screen);
}

// The terminal's colours as its terminfo entry gives them, which is what curses takes for COLORS.
int terminal_colour_count = -1;

int terminal_colours() {
    int err = 0;
    if (setupterm(nullptr, screen_fd, &err) != OK) {
        addressable = false;
        return -1;
    }
    int colours = terminal_colour_count = tigetnum("colors");
    char cup[] = "cup";
    const char* move = tigetstr(cup);
    addressable = move != nullptr && move != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return colours;
}

// Outside a UTF-8 locale: the terminal's own line-drawing set for frames, shades and blocks,
// ASCII for the rest, so no byte the terminal cannot show is sent.
chtype fallback_glyph(u8 ch) {
    u8 fallback = cp437_fallback(ch);
    if ((fallback & cp437_line_drawing) != 0) return NCURSES_ACS(fallback & ~cp437_line_drawing);
    return fallback;
}

// DOS colour numbers put blue in bit 0 and red in bit 2; curses the other way round.
short curses_colour(int dos) {
    static const short base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return short(base[dos & 7] + ((dos & 8) != 0 && sixteen_colours ? 8 : 0));
}

// A pair beyond the terminal's count is refused by init_pair: such cells keep the default pair.
short colour_pair(int foreground, int background) {
    if (!sixteen_colours) {
        foreground &= 7;
        background &= 7;
    }
    int index = background << 4 | foreground;
    if (pair_of[index] == 0) {
        if (init_pair(next_pair, curses_colour(foreground), curses_colour(background)) != OK)
            return 0;
        pair_of[index] = next_pair++;
    }
    return pair_of[index];
}

// One glyph at the cursor, which moves on. A glyph of the line-drawing set carries
// A_ALTCHARSET in its flags, as curses' own line-drawing characters do. The cell is filled in
// as setcchar fills it for one spacing character (never NUL here): the attributes with the
// pair's bits (255 for any pair beyond), the pair, the character and nothing after it.
void put_glyph(wchar_t glyph, attr_t flags, short pair) {
    cchar_t look{};
    look.attr = flags | attr_t(COLOR_PAIR(pair > 255 ? 255 : pair));
    look.chars[0] = glyph;
    look.ext_color = pair;
    wadd_wch(stdscr, &look);
}

// One cell at the cursor: its glyph (the fallback's outside UTF-8), curses attributes and colour
// pair. An invisible monochrome cell is a blank whatever it holds, in every locale.
void show_cell(u8 ch, u8 attr, bool blink) {
    wchar_t glyph = cp437_glyph(ch);
    attr_t flags = A_NORMAL;
    if (!utf8) {
        chtype fallback = fallback_glyph(ch);
        glyph = wchar_t(fallback & A_CHARTEXT);
        flags = fallback & A_ATTRIBUTES;
    }
    short pair = 0;
    if (colour) {
        int foreground = attr & 0x0F;
        int background = (attr >> 4) & 0x07;
        if ((attr & 0x80) != 0) {
            if (blink)
                flags |= A_BLINK;
            else
                background |= 8;
        }
        if ((foreground & 8) != 0 && !sixteen_colours) flags |= A_BOLD;
        pair = colour_pair(foreground, background);
    } else {
        // Monochrome display: underline, high intensity, reverse video and invisible cells.
        int foreground = attr & 0x07;
        int background = (attr >> 4) & 0x07;
        if (foreground == 0 && background == 0)
            glyph = L' ';
        else if (foreground == 0 && background == 7)
            flags |= A_REVERSE;
        else if (foreground == 1)
            flags |= A_UNDERLINE;
        if ((attr & 0x08) != 0) flags |= A_BOLD;
        if ((attr & 0x80) != 0 && blink) flags |= A_BLINK;
    }
    put_glyph(glyph, flags, pair);
}

const char* terminal_string(const char* name) {
    const char* text = tigetstr(name);
    return text == reinterpret_cast<char*>(-1) ? nullptr : text;
}

// DECSCUSR with its style; by tparm, which the terminal library has had for longer than tiparm,
// its nine parameters all given.
const char* cursor_style_sequence(long style) {
    return tparm(set_cursor_style, style, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
}

// The terminal's own cursor style again, before the terminal is given back.
void reset_cursor_shape() {
    if (sent_cursor_style != 0 && set_cursor_style != nullptr)
        send_sequence(reset_cursor_style != nullptr ? reset_cursor_style
                                                    : cursor_style_sequence(0));
    sent_cursor_style = 0;
    cursor_shown = false;
}

// cvvis alone does not show a cursor that civis hid on every terminal (tmux and screen only
// make it stand out), so the cursor is shown by cnorm and only then given its shape: by
// DECSCUSR where the terminal takes it (cnorm may reset its blinking, so it follows every
// showing), else by cvvis for the larger insert shape.
void show_cursor(const DisplayState& state) {
    if (cursor_hidden(state)) {
        curs_set(0);
        cursor_shown = false;
        return;
    }
    curs_set(1);
    bool large = state.cursor_end - state.cursor_start >= 3;
    if (set_cursor_style != nullptr) {
        int style = large ? 1 : 3; // blinking block, blinking underline: the DOS cursor blinks
        if (!cursor_shown || style != sent_cursor_style)
            send_sequence(cursor_style_sequence(style));
        sent_cursor_style = style;
    } else if (large) {
        curs_set(2);
    }
    cursor_shown = true;
    wmove(stdscr, state.cursor_row, state.cursor_col);
}

void release_terminal() {
    if (terminal == nullptr) return;
    reset_cursor_shape();
    curs_set(1);
    endwin();
    delscreen(terminal);
    terminal = nullptr;
}

// A suspension gives the terminal back as it was found; resuming draws the whole screen again.
void suspend_terminal() {
    if (terminal == nullptr) return;
    reset_cursor_shape();
    curs_set(1);
    endwin();
}

void resume_terminal() {
    if (terminal == nullptr) return;
    shown_valid = false;
    clearok(stdscr, TRUE); // the next refresh draws the whole terminal again
    presenter_show();
}

bool take_terminal() {
    if (terminal != nullptr) return true;
    if (screen_stream == nullptr)
        screen_stream = screen_fd == STDOUT_FILENO ? stdout : fdopen(screen_fd, "w");
    if (keys_stream == nullptr)
        keys_stream = keys_fd == STDIN_FILENO ? stdin : fdopen(keys_fd, "r");
    if (screen_stream == nullptr || keys_stream == nullptr) return false;
    terminal = newterm(nullptr, screen_stream, keys_stream); // the current screen from now on
    if (terminal == nullptr) return false;
    undo_push(release_terminal);
    exit_set_suspension(suspend_terminal, resume_terminal);
    cbreak();
    noecho();
    intrflush(stdscr, FALSE);
    set_cursor_style = terminal_string("Ss");
    reset_cursor_style = terminal_string("Se");
    sent_cursor_style = 0;
    cursor_shown = false;
    // start_color refuses a terminal without colours as has_colors would.
    if (colour && start_color() == OK) {
        sixteen_colours = terminal_colour_count >= 16;
    } else {
        colour = false;
    }
    // The screen left behind when the run ends keeps the colours the terminal showed.
    display_final_colours(!colour           ? FinalColours::none
                          : sixteen_colours ? FinalColours::sixteen
                                            : FinalColours::eight);
    std::memset(pair_of, 0, sizeof pair_of);
    next_pair = 1;
    shown_valid = false;
    return true;
}

void show_notice() {
    erase();
    char notice[96];
    format_text(notice, sizeof notice,
                "Vantrel needs a window of at least 80x25; this one is %dx%d.", getmaxx(stdscr),
                getmaxy(stdscr));
    wmove(stdscr, 0, 0);
    for (int i = 0; notice[i] != '\0' && i < getmaxx(stdscr); ++i) put_glyph(u8(notice[i]), 0, 0);
    refresh();
    shown_valid = false;
}

// The dumb terminal's screen: its text again whenever it changed since it was last shown.
void show_as_text() {
    const u8* cells = display_cells();
    if (shown_valid && std::memcmp(shown_cells, cells, sizeof shown_cells) == 0) return;
    std::memcpy(shown_cells, cells, sizeof shown_cells);
    shown_valid = true;
    static char text[screen_text_capacity + screen_width + 1];
    u32 length = screen_text(text, screen_text_capacity);
    // A row of dashes below it, so one screen is told from the next.
    std::memset(text + length, '-', screen_width);
    text[length + screen_width] = '\n';
    std::fflush(nullptr); // whatever curses wrote through its stream goes first
    write_text(screen_fd, text, length + screen_width + 1);
}

} // namespace

void presenter_choose(PresenterKind chosen) {
    kind = chosen;
}

PresenterKind presenter_kind() {
    return kind;
}

u8 presenter_video_mode() {
    if (kind == PresenterKind::headless) return 3;
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && text_same(codeset, "UTF-8");
    const char* no_colour = std::getenv("NO_COLOR");
    int colours = terminal_colours();
    if (!addressable) {
        // A terminal that cannot place its cursor gets the screen as lines of text instead.
        kind = PresenterKind::dumb;
        colour = false;
        return 7;
    }
    colour = (no_colour == nullptr || no_colour[0] == '\0') && colours >= 8;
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
    too_small = getmaxy(stdscr) < screen_height || getmaxx(stdscr) < screen_width;
    if (too_small) {
        show_notice();
        return;
    }
    const DisplayState& state = display();
    const u8* cells = display_cells();
    if (shown_blink != state.blink) shown_valid = false;
    for (int cell = 0; cell < screen_cells; ++cell) {
        u8 ch = cells[cell * 2];
        u8 attr = cells[cell * 2 + 1];
        if (shown_valid && shown_cells[cell * 2] == ch && shown_cells[cell * 2 + 1] == attr)
            continue;
        wmove(stdscr, cell / screen_width, cell % screen_width);
        show_cell(ch, attr, state.blink);
        shown_cells[cell * 2] = ch;
        shown_cells[cell * 2 + 1] = attr;
    }
    shown_valid = true;
    shown_blink = state.blink;
    show_cursor(state);
    refresh();
}

void display_refresh(bool now) {
    if (kind != PresenterKind::terminal || terminal == nullptr) return;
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
    if (kind != PresenterKind::terminal || terminal == nullptr) return;
    refresh(); // curses takes the window's new size at its next update
    presenter_show();
}

bool presenter_too_small() {
    return too_small;
}

bool presenter_utf8() {
    return utf8;
}
