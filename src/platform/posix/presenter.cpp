// The terminal adapter: draws the emulated display with ncursesw and reads keys through it.
// It keeps a copy of what the terminal shows and hands curses only the cells that changed.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/posix/host.h"
#include "platform/posix/presenter.h"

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

short pair_of[256]; // (background << 4 | foreground) -> curses pair, 0 when not yet made
short next_pair = 1;

int terminal_colours() {
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
        addressable = false;
        return -1;
    }
    int colours = tigetnum("colors");
    char cup[] = "cup";
    const char* move = tigetstr(cup);
    addressable = move != nullptr && move != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return colours;
}

// Outside a UTF-8 locale: the terminal's own line-drawing set for frames, shades and blocks,
// ASCII for the rest, so no byte the terminal cannot show is sent.
chtype fallback_glyph(u8 ch) {
    if (ch >= 0x20 && ch < 0x7F) return ch;
    switch (ch) {
    case 0xB3:
    case 0xBA:
        return ACS_VLINE;
    case 0xC4:
    case 0xCD:
        return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
        return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
        return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
        return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
        return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
        return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
        return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
        return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
        return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
        return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2:
        return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
        return ACS_BLOCK;
    case 0x18:
    case 0x1E:
        return ACS_UARROW;
    case 0x19:
    case 0x1F:
        return ACS_DARROW;
    case 0x1A:
    case 0x10:
        return ACS_RARROW;
    case 0x1B:
    case 0x11:
        return ACS_LARROW;
    case 0xF8:
        return ACS_DEGREE;
    case 0xF1:
        return ACS_PLMINUS;
    case 0xF3:
        return ACS_LEQUAL;
    case 0xF2:
        return ACS_GEQUAL;
    case 0xE3:
        return ACS_PI;
    case 0x9C:
        return ACS_STERLING;
    case 0x07:
    case 0xF9:
    case 0xFA:
        return ACS_BULLET;
    case 0x04:
        return ACS_DIAMOND;
    case 0x00:
    case 0xFF:
        return ' ';
    default:
        return '?';
    }
}

// DOS colour numbers put blue in bit 0 and red in bit 2; curses the other way round.
short curses_colour(int dos) {
    static const short base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return short(base[dos & 7] + ((dos & 8) != 0 && sixteen_colours ? 8 : 0));
}

short colour_pair(int foreground, int background) {
    if (!sixteen_colours) {
        foreground &= 7;
        background &= 7;
    }
    int index = background << 4 | foreground;
    if (pair_of[index] == 0) {
        if (next_pair >= COLOR_PAIRS) return 0;
        init_pair(next_pair, curses_colour(foreground), curses_colour(background));
        pair_of[index] = next_pair++;
    }
    return pair_of[index];
}

// How one cell looks: its glyph, curses attributes and colour pair.
void cell_look(u8 ch, u8 attr, bool blink, cchar_t* out, attr_t* flags_out, short* pair_out) {
    wchar_t glyph[2] = {wchar_t(cp437_unicode[ch]), 0};
    attr_t flags = A_NORMAL;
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
            glyph[0] = L' ';
        else if (foreground == 0 && background == 7)
            flags |= A_REVERSE;
        else if (foreground == 1)
            flags |= A_UNDERLINE;
        if ((attr & 0x08) != 0) flags |= A_BOLD;
        if ((attr & 0x80) != 0 && blink) flags |= A_BLINK;
    }
    setcchar(out, glyph, flags, pair, nullptr);
    *flags_out = flags;
    *pair_out = pair;
}

void release_terminal() {
    if (terminal == nullptr) return;
    curs_set(1);
    endwin();
    delscreen(terminal);
    terminal = nullptr;
}

bool take_terminal() {
    if (terminal != nullptr) return true;
    terminal = newterm(nullptr, stdout, stdin);
    if (terminal == nullptr) return false;
    set_term(terminal);
    undo_push(release_terminal);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    // Short, so that a lone Escape is one key at once, yet long enough for a sequence to arrive.
    set_escdelay(25);
    if (colour && has_colors()) {
        start_color();
        sixteen_colours = COLORS >= 16;
    } else {
        colour = false;
    }
    std::memset(pair_of, 0, sizeof pair_of);
    next_pair = 1;
    shown_valid = false;
    return true;
}

void show_notice() {
    erase();
    char notice[96];
    format_text(notice, sizeof notice,
                "Vantrel needs a window of at least 80x25; this one is %dx%d.", COLS, LINES);
    mvaddnstr(0, 0, notice, COLS);
    refresh();
    shown_valid = false;
}

// The dumb terminal's screen: its text again whenever it changed since it was last shown.
void show_as_text() {
    const u8* cells = display_cells();
    if (shown_valid && std::memcmp(shown_cells, cells, sizeof shown_cells) == 0) return;
    std::memcpy(shown_cells, cells, sizeof shown_cells);
    shown_valid = true;
    static char text[screen_cells * 3 + screen_rows + 1];
    u32 length = screen_text(text, sizeof text);
    text[length] = '\0';
    std::fputs(text, stdout);
    std::fputs("--------------------------------------------------------------------------------\n",
               stdout);
    std::fflush(stdout);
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
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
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
    too_small = LINES < screen_rows || COLS < screen_columns;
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
        cchar_t look;
        attr_t flags = 0;
        short pair = 0;
        cell_look(ch, attr, state.blink, &look, &flags, &pair);
        if (utf8) {
            mvadd_wch(cell / screen_columns, cell % screen_columns, &look);
        } else {
            // An invisible monochrome cell shows a blank whatever it holds.
            chtype glyph =
                flags == A_NORMAL && !colour && (attr & 0x77) == 0 ? ' ' : fallback_glyph(ch);
            mvaddch(cell / screen_columns, cell % screen_columns, glyph | flags | COLOR_PAIR(pair));
        }
        shown_cells[cell * 2] = ch;
        shown_cells[cell * 2 + 1] = attr;
    }
    shown_valid = true;
    shown_blink = state.blink;
    if (cursor_hidden(state)) {
        curs_set(0);
    } else {
        curs_set(state.cursor_end - state.cursor_start >= 3 ? 2 : 1);
        move(state.cursor_row, state.cursor_col);
    }
    refresh();
}

void presenter_suspend() {
    if (terminal == nullptr) return;
    curs_set(1);
    endwin();
}

void presenter_resume() {
    if (terminal == nullptr) return;
    shown_valid = false;
    clearok(curscr, TRUE);
    presenter_show();
}

void display_refresh(bool now) {
    if (kind != PresenterKind::terminal || terminal == nullptr) return;
    static timespec last{};
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    long long elapsed_ms =
        (at.tv_sec - last.tv_sec) * 1000LL + (at.tv_nsec - last.tv_nsec) / 1000000;
    if (!now && elapsed_ms < 50) return;
    last = at;
    presenter_show();
}

int presenter_read_key(u8 codes[2]) {
    timeout(0);
    for (;;) {
        signals_check();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
        int nfds = fds[1].fd >= 0 ? 2 : 1;
        // A resize interrupts the wait; curses then reports it as a key without any input.
        if (poll(fds, nfds, -1) < 0 && errno != EINTR) platform_input_lost("the terminal was lost");
        if (nfds == 2 && (fds[1].revents & POLLIN)) signals_check();
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            platform_input_lost("the terminal was lost");
        wint_t key = 0;
        int got = wget_wch(stdscr, &key);
        if (got == ERR) continue;
        if (got == KEY_CODE_YES && key == KEY_RESIZE) {
            presenter_show();
            continue;
        }
        if (too_small) continue; // nothing to see yet: keys wait for a large enough window
        int count = dos_key_from_curses(got == KEY_CODE_YES, u32(key), codes);
        if (count > 0) return count;
    }
}

int dos_key_from_curses(bool is_key_code, u32 key, u8 codes[2]) {
    if (!is_key_code) {
        if (key == '\n' || key == '\r') key = 13;
        if (key == 127) key = 8;
        if (key == 0) { // Ctrl-@ is an extended key on DOS
            codes[0] = 0;
            codes[1] = 3;
            return 2;
        }
        if (key < 0x80) {
            codes[0] = u8(key);
            return 1;
        }
        u8 byte = cp437_from_unicode(key, 0);
        if (byte == 0) return 0;
        codes[0] = byte;
        return 1;
    }
    if (key == KEY_BACKSPACE) {
        codes[0] = 8;
        return 1;
    }
    if (key == KEY_ENTER) {
        codes[0] = 13;
        return 1;
    }
    u8 scan = 0;
    switch (key) {
    case KEY_UP:
        scan = 72;
        break;
    case KEY_DOWN:
        scan = 80;
        break;
    case KEY_LEFT:
        scan = 75;
        break;
    case KEY_RIGHT:
        scan = 77;
        break;
    case KEY_HOME:
    case KEY_A1:
        scan = 71;
        break;
    case KEY_END:
    case KEY_C1:
        scan = 79;
        break;
    case KEY_PPAGE:
    case KEY_A3:
        scan = 73;
        break;
    case KEY_NPAGE:
    case KEY_C3:
        scan = 81;
        break;
    case KEY_B2:
        scan = 76;
        break;
    case KEY_IC:
        scan = 82;
        break;
    case KEY_DC:
        scan = 83;
        break;
    default:
        if (key >= u32(KEY_F(1)) && key <= u32(KEY_F(10))) scan = u8(59 + (key - KEY_F(1)));
        break;
    }
    if (scan == 0) return 0;
    codes[0] = 0;
    codes[1] = scan;
    return 2;
}
