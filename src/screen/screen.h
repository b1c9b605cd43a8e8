// Direct access to text video memory: cells of character and attribute, 80x25, row-major.
#pragma once

#include "platform/platform.h"

// screen_width, screen_height and screen_bytes come with the platform's video memory.

// The first cell of text video memory, set once at start-up before anything is drawn.
extern u8* screen_ptr;

// B000h when the BIOS video mode is 7 (monochrome), else B800h.
u16 video_base();

// Every drawing operation finds video memory afresh and writes only cells inside the screen:
// a text that passes column 79 goes on at column 0 of the next row, and stops at the last cell.
void put_text(i16 col, i16 row, const char* text, u8 attr);
// A whole row: a blank, then the text left-aligned in 79 columns, all in `attr`.
void put_row(i16 row, const char* text, u8 attr);
// Every cell of rows first_row up to but not including end_row.
void fill_rows(i16 first_row, i16 end_row, u8 ch, u8 attr);

// A copy of all screen_bytes bytes of the screen in a new block, or null when none can be had.
u8* screen_save();
// Copies the block back onto the screen and releases it; a null block changes nothing.
void screen_restore(u8* saved);

void set_blink(i16 on);
void set_cursor_shape(u8 start, u8 end);
void get_cursor_shape(u8* start, u8* end);
void get_cursor_pos(i16* col, i16* row);
