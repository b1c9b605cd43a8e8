/*
 * Draws windows straight into text video memory and puts back what they covered. window_create
 * only fills a record; window_open saves the cells beneath and then draws, window_close copies
 * them back, and window_free releases the memory. Positions inside a window go through
 * window_cell, and writing ends in put_cells or copy_rect, which clip to the screen but not to the
 * window. Overlapping windows must be closed in the reverse order of opening, because each copy
 * holds the screen as it was when its own window opened.
 */
#include "screen/window.h"

#include <cstdarg>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "screen/gauge.h"
#include "screen/screen.h"

const WindowStyle window_styles[4] = {
    {0x4F, 0x47, 0x4E, 0x0E, 1}, // message box
    {0x0B, 0x0F, 0x03, 0x3B, 1}, // file list and progress window
    {0x70, 0x1F, 0x1B, 0x2E, 1}, // question box and destination prompt
    {0x00, 0x70, 0x70, 0x00, no_frame},
};

const FrameSet frame_sets[6] = {
    {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
    {{0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9, ' '}},
    {{0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC, ' '}},
    {{0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xCD, 0xBE, ' '}},
    {{0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xC4, 0xBD, ' '}},
    {{0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, ' '}},
};

namespace {

constexpr i32 cell_count = screen_width * screen_height;

u8* video_cells() {
    return video_memory(video_base());
}

// A text of `first`, `middle` repeated and `last`, cut to the buffer.
void edge_text(char* out, u32 capacity, u8 first, u8 middle, i16 middle_count, u8 last) {
    u32 at = 0;
    auto put = [&](u8 ch) {
        if (at + 1 < capacity) out[at++] = char(ch);
    };
    put(first);
    for (i16 i = 0; i < middle_count; ++i) put(middle);
    put(last);
    out[at] = '\0';
}

// The window's text row `row` blanked, as far as its width and at most `limit` cells.
void put_blanks(const Window* window, i16 row, i16 limit, u8 attr) {
    char blanks[96];
    // limit must stay below 96, the size of blanks, to leave room for the terminator.
    i16 count = window->width < limit ? window->width : limit;
    i16 i = 0;
    for (; i < count; ++i) blanks[i] = ' ';
    blanks[i] = '\0';
    put_cells(window_cell(window, 0, row), blanks, attr);
}

// Columns and rows of the window on the screen, frame included.
i16 right_column(const Window* window) {
    // The last column itself, not one past it: x 3 and width 70 cover 74 columns and end at 76.
    return i16(window->x + window->width + 3);
}
i16 bottom_row(const Window* window) {
    // Also inclusive: y 5 and height 7 end at row 13 with a frame. Without one the text starts at
    // y itself and ends at row 11.
    return i16(window->y + window->height + (window->frame_set == no_frame ? -1 : 1));
}

} // namespace

void put_cells(ScreenCell cell, const char* text, u8 attr) {
    u8* cells = video_cells();
    for (; *text != '\0' && cell < cell_count; ++text, ++cell) {
        // Characters before cell 0 are passed over while the cell number advances, so the rest
        // keep their places: "ABCD" at -2 shows C in cell 0.
        if (cell < 0) continue;
        cells[cell * 2] = u8(*text);
        cells[cell * 2 + 1] = attr;
    }
}

namespace {

// The cells of a rectangle into `buffer` (two bytes a cell, row by row) or, with `restore`, back
// out of it; cells beyond the screen keep their place in the buffer and are left alone. The
// columns on the screen are found once, not cell by cell: the file list scrolls for every file.
void copy_rect(i16 left, i16 top, i16 right, i16 bottom, u8* buffer, bool restore) {
    const i16 first = left < 0 ? 0 : left;
    const i16 last = right >= screen_width ? i16(screen_width - 1) : right;
    u8* cells = video_cells();
    for (i16 row = top; row <= bottom; ++row) {
        if (row < 0 || row >= screen_height) continue;
        u8* cell = cells + (row * screen_width + first) * 2;
        // The buffer's row length is that of the whole rectangle, so columns off the screen are
        // skipped here too: with left -2 and right 5, a row takes 8 cells and copying starts at
        // the third.
        u8* held = buffer + ((row - top) * (right - left + 1) + first - left) * 2;
        const u8* from = restore ? held : cell;
        u8* to = restore ? cell : held;
        for (i16 n = i16(last - first + 1); n > 0; --n, to += 2, from += 2) {
            to[0] = from[0];
            to[1] = from[1];
        }
    }
}

} // namespace

void save_rect(i16 left, i16 top, i16 right, i16 bottom, u8* buffer) {
    copy_rect(left, top, right, bottom, buffer, false);
}

void restore_rect(i16 left, i16 top, i16 right, i16 bottom, const u8* buffer) {
    copy_rect(left, top, right, bottom, const_cast<u8*>(buffer), true);
}

Window* window_create(i16 x, i16 y, i16 width, i16 height, const char* title, i16 style) {
    auto* window = static_cast<Window*>(mem_alloc(sizeof(Window)));
    if (window == nullptr) platform_fatal("not enough memory for a window");
    // The mask keeps the index inside the table: style 4 gives entry 0, and -1 gives entry 3.
    const WindowStyle& chosen = window_styles[u8(style) & 3];
    // Half the covered width is taken from the middle: width 70 gives 40 - 37 = column 3.
    if (x == -1) x = i16(40 - (width + 4) / 2);
    if (y == -1) y = i16(12 - (height + 2) / 2);
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    window->title = title;
    window->saved = nullptr;
    window->title_attr = chosen.title_attr;
    window->text_attr = chosen.text_attr;
    window->frame_attr = chosen.frame_attr;
    window->gauge_attr = chosen.gauge_attr;
    window->frame_set = chosen.frame_set;
    for (Gauge*& slot : window->gauges) slot = nullptr;
    return window;
}

// Saving comes before drawing, or the copy would hold the window itself. saved is overwritten, so
// an open window must be closed before it is opened again.
void window_open(Window* window) {
    i32 cells = i32(window->width + 4) * i32(bottom_row(window) - window->y + 1);
    window->saved = cells > 0 ? static_cast<u8*>(mem_alloc(u32(cells) * 2)) : nullptr;
    if (cells > 0 && window->saved == nullptr) platform_fatal("not enough memory for a window");
    if (cells > 0)
        save_rect(window->x, window->y, right_column(window), bottom_row(window), window->saved);

    char line[96];
    if (window->frame_set == no_frame) {
        // No frame: the text area alone, blanked.
        for (i16 row = 0; row < window->height; ++row)
            put_blanks(window, row, 95, window->frame_attr);
        return;
    }
    // The frameless case has to return before this, since no_frame % 6 would pick set 3.
    const u8* frame = frame_sets[window->frame_set % 6].chars;
    i16 inner = i16(window->width + 2);
    edge_text(line, sizeof line, frame[0], frame[1], inner, frame[2]);
    put_cells(window->y * screen_width + window->x, line, window->frame_attr);
    edge_text(line, sizeof line, frame[3], ' ', inner, frame[3]);
    for (i16 row = 1; row <= window->height; ++row)
        put_cells((window->y + row) * screen_width + window->x, line, window->frame_attr);
    edge_text(line, sizeof line, frame[4], frame[5], inner, frame[6]);
    put_cells((window->y + window->height + 1) * screen_width + window->x, line,
              window->frame_attr);
    if (window->title != nullptr) {
        // Half the title is taken off the window's middle: x 3, width 70 and a title of 10
        // characters give 3 + 1 + 35 - 5 = column 34.
        i32 col = window->x + 1 + window->width / 2 - i32(text_length(window->title)) / 2;
        put_cells(window->y * screen_width + col, window->title, window->title_attr);
    }
}

void window_close(Window* window) {
    // Null means not opened, already closed or nothing to save, so a second close does nothing.
    if (window->saved == nullptr) return;
    restore_rect(window->x, window->y, right_column(window), bottom_row(window), window->saved);
    mem_free(window->saved);
    window->saved = nullptr;
}

void window_free(Window* window) {
    // What the window owns goes with it; the screen stays as it is, restored or not.
    for (Gauge* gauge : window->gauges) mem_free(gauge);
    mem_free(window->saved);
    mem_free(window);
}

// The frame adds a row and a column, and one more column is left before the text with or without
// it. With a frame at x 3, y 5, interior (0, 0) is cell 6 * 80 + 5 = 485.
ScreenCell window_cell(const Window* window, i16 col, i16 row) {
    i32 f = window->frame_set == no_frame ? 0 : 1;
    return (window->y + row + f) * screen_width + window->x + col + f + 1;
}

NO_VECTOR_ARGUMENTS void window_print(Window* window, i16 col, i16 row, i16 colour,
                                      const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    format_text_v(text, sizeof text, format, args);
    va_end(args);
    // The high four bits are the background. colour must be 0 to 15, or the sum spills into them:
    // text_attr 0x47 with colour 14 gives 0x4E.
    put_cells(window_cell(window, col, row), text, u8((window->text_attr & 0xF0) + colour));
}

void window_move_rect(Window* window, i16 src_col, i16 src_row, i16 col_span, i16 row_span,
                      i16 dst_col, i16 dst_row) {
    if (col_span < 0 || row_span < 0) return;
    // A span is one less than the count, so a span of 0 is still one column or row.
    u32 cells = u32(col_span + 1) * u32(row_span + 1);
    auto* block = static_cast<u8*>(mem_alloc(cells * 2));
    if (block == nullptr) platform_fatal("not enough memory for a window");
    i16 f = window->frame_set == no_frame ? 0 : 1;
    i16 left = i16(window->x + f + src_col + 1);
    i16 top = i16(window->y + f + src_row);
    // The whole source is in the block before any cell is written; a direct copy could overwrite
    // cells of an overlapping source before reading them.
    save_rect(left, top, i16(left + col_span), i16(top + row_span), block);
    left = i16(window->x + f + dst_col + 1);
    top = i16(window->y + f + dst_row);
    restore_rect(left, top, i16(left + col_span), i16(top + row_span), block);
    mem_free(block);
}

void window_clear_line(Window* window, i16 row) {
    put_blanks(window, row, 79, window->text_attr);
}

void window_scroll_up(Window* window) {
    // A span of height - 2 is height - 1 rows: of 7 rows, 1 to 6 move to 0 to 5 and row 6 is then
    // blanked. With height 1 the span is -1, nothing moves, and the one row is cleared.
    window_move_rect(window, 0, 1, i16(window->width - 1), i16(window->height - 2), 0, 0);
    window_clear_line(window, i16(window->height - 1));
}
