// Text video memory, the video BIOS and the console, emulated in memory. The presenter shows
// the cells; nothing here touches the terminal, except the screen's text left behind at the end.
#include "platform/posix/video.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/posix/exit.h"

namespace {

u8 segment_b000[screen_bytes];
u8 segment_b800[screen_bytes];
DisplayState state;
FinalColours final_colours = FinalColours::none;

u8* current_cells() {
    return state.mode == 7 ? segment_b000 : segment_b800;
}

void take_screen() {
    state.taken = true;
}

void scroll_up() {
    u8* cells = current_cells();
    std::memmove(cells, cells + screen_width * 2, (screen_cells - screen_width) * 2);
    for (int col = 0; col < screen_width; ++col) {
        cells[(screen_cells - screen_width + col) * 2] = ' ';
        cells[(screen_cells - screen_width + col) * 2 + 1] = state.console_attr;
    }
}

void next_line() {
    if (state.cursor_row + 1 < screen_height)
        ++state.cursor_row;
    else
        scroll_up();
}

// One character of DOS standard output: the teletype rules of the video BIOS, with tabs
// expanded to the next multiple of 8 as DOS does. The character replaces the cell's character
// and keeps its attribute.
void teletype(void*, char ch) {
    switch (u8(ch)) {
    case 7:
        return;
    case 8:
        if (state.cursor_col > 0) --state.cursor_col;
        return;
    case 9:
        do teletype(nullptr, ' ');
        while (state.cursor_col % 8 != 0);
        return;
    case 10:
        next_line();
        return;
    case 13:
        state.cursor_col = 0;
        return;
    default:
        break;
    }
    current_cells()[(state.cursor_row * screen_width + state.cursor_col) * 2] = u8(ch);
    if (++state.cursor_col == screen_width) {
        state.cursor_col = 0;
        next_line();
    }
}

// However the run ends, a screen it used stays readable on standard output.
void write_final_screen() {
    if (!state.taken) return;
    static char text[screen_colour_text_capacity];
    u32 length = final_colours == FinalColours::none
                     ? screen_text(text, sizeof text)
                     : screen_text_in_colour(text, sizeof text, final_colours);
    fd_write_all(screen_fd, text, length);
    // Drawn on the controlling terminal in place of standard output: the log or the pipe gets
    // the final screen's text as a run without a terminal leaves it.
    if (screen_fd != STDOUT_FILENO) {
        length = screen_text(text, sizeof text);
        fd_write_all(STDOUT_FILENO, text, length);
    }
    state.taken = false;
}

// The SGR parameters of a DOS attribute, the way the presenter draws it: DOS colour numbers put
// blue in bit 0 and red in bit 2, ANSI ones the other way round.
u32 sgr_of(u8 attr, FinalColours colours, char* out) {
    static const char ansi_of_dos[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    const bool sixteen = colours == FinalColours::sixteen;
    const u8 foreground = attr & 0x0F;
    const u8 background = (attr >> 4) & 0x07;
    const bool bit7 = (attr & 0x80) != 0;
    u32 n = 0;
    auto add = [&](const char* text) {
        while (*text != '\0') out[n++] = *text++;
    };
    add("\x1b[0");
    if ((foreground & 8) != 0 && !sixteen) add(";1");
    if (bit7 && state.blink) add(";5");
    add((foreground & 8) != 0 && sixteen ? ";9" : ";3");
    out[n++] = ansi_of_dos[foreground & 7];
    add(bit7 && !state.blink && sixteen ? ";10" : ";4");
    out[n++] = ansi_of_dos[background];
    out[n++] = 'm';
    return n;
}

} // namespace

DisplayState& display() {
    return state;
}

const u8* display_cells() {
    return current_cells();
}

bool cursor_hidden(const DisplayState& display_state) {
    return (display_state.cursor_start & 0x20) != 0 ||
           display_state.cursor_start > display_state.cursor_end;
}

void display_reset(u8 mode) {
    for (u32 i = 0; i < screen_bytes; i += 2) {
        segment_b000[i] = segment_b800[i] = ' ';
        segment_b000[i + 1] = segment_b800[i + 1] = 0x07;
    }
    state = DisplayState{};
    state.mode = mode;
    state.blink = true;
    state.cursor_start = mode == 7 ? 11 : 6;
    state.cursor_end = mode == 7 ? 12 : 7;
    // DOS's console writes in the attribute it found under the cursor, without blinking.
    state.console_attr = current_cells()[1] & 0x7F;
    final_colours = FinalColours::none;
    exit_set_final_output(write_final_screen);
}

u32 screen_text(char* out, u32 capacity) {
    return screen_text_in_colour(out, capacity, FinalColours::none);
}

void display_final_colours(FinalColours colours) {
    final_colours = colours;
}

// Without colours every cell counts as the console's: no sequence is written, and a row ends at
// its last character.
u32 screen_text_in_colour(char* out, u32 capacity, FinalColours colours) {
    const u8* cells = current_cells();
    const u8 plain = state.console_attr;
    const bool coloured = colours != FinalColours::none;
    const u32 reserve = coloured ? 5 : 1; // a row's closing reset and its line feed
    u32 length = 0;
    u32 kept = 0; // length up to the last row that held anything
    for (int row = 0; row < screen_height; ++row) {
        const u8* cell = cells + row * screen_width * 2;
        // A blank shows nothing on the console's own background; a coloured one shows.
        auto empty = [&](int col) {
            u8 ch = cell[col * 2], attr = cell[col * 2 + 1];
            return (ch == ' ' || ch == 0) && (!coloured || (attr & 0xF0) == (plain & 0xF0));
        };
        int last = screen_width - 1;
        while (last >= 0 && empty(last)) --last;
        u8 current = plain;
        for (int col = 0; col <= last; ++col) {
            char piece[3 + 16];
            u32 n = 0;
            u8 attr = coloured ? cell[col * 2 + 1] : plain;
            if (attr != current) {
                if (attr == plain) {
                    const char reset[] = "\x1b[0m";
                    for (char c : reset)
                        if (c != '\0') piece[n++] = c;
                } else {
                    n = sgr_of(attr, colours, piece);
                }
                current = attr;
            }
            n += cp437_to_utf8(cell[col * 2], piece + n);
            if (length + n + reserve >= capacity) return kept;
            std::memcpy(out + length, piece, n);
            length += n;
        }
        if (current != plain) {
            std::memcpy(out + length, "\x1b[0m", 4);
            length += 4;
        }
        if (length + 1 >= capacity) return kept;
        out[length++] = '\n';
        if (last >= 0) kept = length;
    }
    return kept;
}

u8 bios_video_mode() {
    return state.mode;
}

u8* video_memory(u16 segment) {
    if (segment == 0xB000) return segment_b000;
    if (segment == 0xB800) return segment_b800;
    return nullptr;
}

void bios_set_blink(bool on) {
    take_screen();
    state.blink = on;
}

void bios_set_cursor_shape(u8 start, u8 end) {
    take_screen();
    state.cursor_start = start;
    state.cursor_end = end;
}

void bios_get_cursor_shape(u8* start, u8* end) {
    *start = state.cursor_start;
    *end = state.cursor_end;
}

void bios_get_cursor_pos(u8* col, u8* row) {
    *col = state.cursor_col;
    *row = state.cursor_row;
}

void console_clear() {
    take_screen();
    u8* cells = current_cells();
    for (int i = 0; i < screen_cells; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = state.console_attr;
    }
    state.cursor_col = 0;
    state.cursor_row = 0;
}

void console_cursor(int kind) {
    if (kind == 0)
        bios_set_cursor_shape(0x20, 0x00);
    else if (state.mode == 7)
        bios_set_cursor_shape(11, 12);
    else
        bios_set_cursor_shape(6, 7);
}

void console_goto(int col, int row) {
    take_screen();
    if (col < 1 || col > screen_width || row < 1 || row > screen_height) return;
    state.cursor_col = u8(col - 1);
    state.cursor_row = u8(row - 1);
}

NO_VECTOR_ARGUMENTS void console_print(const char* format, ...) {
    take_screen();
    va_list args;
    va_start(args, format);
    format_to(teletype, nullptr, format, args);
    va_end(args);
}
