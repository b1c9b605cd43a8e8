/*
 * Text is turned into cell numbers and handed to put_cells, row fills write video memory
 * themselves, and cursor and blink requests pass to the BIOS layer. Saving and restoring go
 * through screen_ptr, which must be set first. The block from screen_save belongs to the caller
 * until screen_restore frees it.
 */
#include "screen/screen.h"

#include "platform/format.h"
#include "platform/platform.h"
#include "screen/window.h"

u8* screen_ptr = nullptr;

namespace {

constexpr i32 screen_cell_count = screen_width * screen_height;

u8* video_cells() {
    return video_memory(video_base());
}

} // namespace

u16 video_base() {
    return bios_video_mode() == 7 ? 0xB000 : 0xB800;
}

void put_text(i16 col, i16 row, const char* text, u8 attr) {
    put_cells(i32(row) * screen_width + col, text, attr);
}

void put_row(i16 row, const char* text, u8 attr) {
    char line[128];
    // One blank and a padded 79 columns cover all 80 cells, so nothing of the row's old text
    // stays.
    format_text(line, sizeof line, " %-79s", text);
    put_text(0, row, line, attr);
}

void fill_rows(i16 first_row, i16 end_row, u8 ch, u8 attr) {
    if (end_row <= first_row) return;
    u8* cells = video_cells();
    i32 first = i32(first_row) * screen_width;
    i32 end = i32(end_row) * screen_width;
    // Clipping the range once keeps the loop on the screen: first_row -1 and end_row 2 become
    // cells 0 to 159.
    if (first < 0) first = 0;
    if (end > screen_cell_count) end = screen_cell_count;
    for (i32 cell = first; cell < end; ++cell) {
        cells[cell * 2] = ch;
        cells[cell * 2 + 1] = attr;
    }
}

u8* screen_save() {
    auto* saved = static_cast<u8*>(mem_alloc(screen_bytes));
    if (saved == nullptr) return nullptr;
    for (u16 i = 0; i < screen_bytes; ++i) saved[i] = screen_ptr[i];
    return saved;
}

void screen_restore(u8* saved) {
    if (saved == nullptr) return;
    for (u16 i = 0; i < screen_bytes; ++i) screen_ptr[i] = saved[i];
    mem_free(saved);
}

void set_blink(i16 on) {
    bios_set_blink(on != 0);
}

void set_cursor_shape(u8 start, u8 end) {
    bios_set_cursor_shape(start, end);
}

void get_cursor_shape(u8* start, u8* end) {
    bios_get_cursor_shape(start, end);
}

void get_cursor_pos(i16* col, i16* row) {
    u8 c = 0, r = 0;
    bios_get_cursor_pos(&c, &r);
    *col = c;
    *row = r;
}
