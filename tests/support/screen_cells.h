// Reading the emulated screen in tests: cells, rows as text, and whole-screen snapshots.
#pragma once

#include <string>

#include "platform/posix/host.h"

inline u8 cell_char(int col, int row) {
    return display_cells()[(row * 80 + col) * 2];
}
inline u8 cell_attr(int col, int row) {
    return display_cells()[(row * 80 + col) * 2 + 1];
}

// Characters of a row from `col` for `count` cells, as they stand.
inline std::string row_chars(int row, int col = 0, int count = 80) {
    std::string text;
    for (int c = col; c < col + count; ++c) text += char(cell_char(c, row));
    return text;
}

// A row's characters without its trailing blanks.
inline std::string row_text(int row) {
    std::string text = row_chars(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

inline std::string screen_snapshot() {
    return std::string(reinterpret_cast<const char*>(display_cells()), 4000);
}

// Fills the screen with cells that all differ from their neighbours, so a wrong restore shows.
inline void fill_with_pattern() {
    u8* cells = video_memory(bios_video_mode() == 7 ? 0xB000 : 0xB800);
    for (int cell = 0; cell < 2000; ++cell) {
        cells[cell * 2] = u8('A' + cell % 26);
        cells[cell * 2 + 1] = u8(cell % 127 + 1);
    }
}
