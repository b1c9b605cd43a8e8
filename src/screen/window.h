// Framed windows on the text screen: a title in the top edge, a text area inside, up to ten
// gauges, and a copy of the cells they cover so that closing one puts the screen back.
#pragma once

#include "platform/types.h"

struct Gauge;

constexpr int window_gauge_slots = 10;
constexpr u8 no_frame = 0xFF;

// A screen cell by its number, row × 80 + column. Writes through one are clipped to the screen.
using ScreenCell = i32;

struct Window {
    i16 x;             // column of the left frame column
    i16 y;             // row of the top frame row
    i16 width;         // of the text area; the window covers width + 4 columns
    i16 height;        // of the text area; the window covers height + 2 rows
    const char* title; // borrowed, or null
    u8* saved;         // the cells under the window while it is open
    u8 title_attr;
    u8 text_attr;
    u8 frame_attr;
    u8 gauge_attr;
    u8 frame_set; // index into frame_sets, or no_frame
    Gauge* gauges[window_gauge_slots];
};

struct WindowStyle {
    u8 title_attr;
    u8 text_attr;
    u8 frame_attr;
    u8 gauge_attr;
    u8 frame_set;
};

// Corners, edges and sides: top-left, top, top-right, side, bottom-left, bottom, bottom-right,
// and an eighth character that is not drawn.
struct FrameSet {
    u8 chars[8];
};

extern const WindowStyle window_styles[4];
extern const FrameSet frame_sets[6];

// x or y of -1 centres the window around column 40 or row 12. Nothing is drawn.
Window* window_create(i16 x, i16 y, i16 width, i16 height, const char* title, i16 style);
void window_open(Window* window);
void window_close(Window* window);
// Releases the record, its gauges and any saved cells; the screen is left as it is.
void window_free(Window* window);
// Formats into 128 bytes and writes at interior (col, row) on the text background, with
// `colour` as the foreground.
void window_print(Window* window, i16 col, i16 row, i16 colour, const char* format, ...);
void window_scroll_up(Window* window);
void window_clear_line(Window* window, i16 row);
// Copies the interior rectangle of (col_span + 1) × (row_span + 1) cells at (src_col, src_row)
// to (dst_col, dst_row); the two may overlap.
void window_move_rect(Window* window, i16 src_col, i16 src_row, i16 col_span, i16 row_span,
                      i16 dst_col, i16 dst_row);
ScreenCell window_cell(const Window* window, i16 col, i16 row);

void put_cells(ScreenCell cell, const char* text, u8 attr);
// Copies the cells of a rectangle (bounds inclusive) to or from a buffer, row by row.
void save_rect(i16 left, i16 top, i16 right, i16 bottom, u8* buffer);
void restore_rect(i16 left, i16 top, i16 right, i16 bottom, const u8* buffer);
