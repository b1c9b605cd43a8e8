// A single-line input field: insert and overwrite modes, cursor keys, Backspace and Delete,
// letters raised to upper case, and fifteen characters refused. The first character typed
// replaces the pre-filled text.
#pragma once

#include "platform/types.h"

constexpr i16 edit_buffer_size = 255;

struct LineEditor {
    i16 length; // characters of the text
    i16 cursor; // index into the text, and the cursor's cell in the field
    bool insert_mode;
    bool first_key_done;
    bool done;
    i16 result; // 1 after Enter, -1 after Escape
    i16 saved_col;
    i16 saved_row;
    u8 saved_start;
    u8 saved_end;
};

// Edits `text` in the field of `width` cells at (col, row). Returns 1 after Enter, with the
// edited text in `text`, or -1 after Escape, with `text` as it was. The cursor's place and
// shape are put back as they were found.
i16 edit_line(char* text, i16 col, i16 row, i16 width, u8 attr);

// 0 for the characters a path may not hold, 1 for every other code.
i16 is_name_char(i16 c);

// Whether the next edits take a host path: every printable ASCII character, letters as typed.
void edit_line_host_path(bool host_path);

void draw_field(i16 col, i16 row, u8 attr, const char* s, i16 width);
void clear_tail(char* s, i16 width);
void insert_char(char* s, char c, i16 pos);
void delete_char(char* s, i16 pos);
