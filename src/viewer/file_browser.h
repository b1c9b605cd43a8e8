// A text file on the whole screen, 23 lines at a time between a header and a status row,
// paged with the cursor keys or the keypad digits until Escape.
#pragma once

#include "viewer/item_list.h"

struct FileBrowser {
    ItemList lines; // one 255-byte block per screen line
    i16 line_count;
    i16 top; // the line shown on row 1
};

// Shows the file at the DOS path `path`; 0 when it cannot be opened or held in memory, and
// then nothing is drawn. The screen is put back as it was on Escape.
i16 browse_file(const char* path);

// Shows `length` bytes of text held in memory (a licence carried by the payload) the same way.
i16 browse_text(const u8* text, u32 length);

// Drops CR and LF, turns a Tab into one blank, ends at a NUL, and fills with blanks to 80.
void normalise_line(char* s);

void view_loop();
