// Text helpers for the freestanding core, which has no C library to lean on.
#pragma once

#include "platform/types.h"

// Case of the ASCII letters only: DOS names, drive letters and the answers typed ignore the case
// of no other character, and a code page 437 letter has no case to change here. Each file has
// its own copy (static), which the DOS build calls with its arguments in registers: one shared
// copy takes them on the stack, and 12 bytes more.
static constexpr char ascii_upper(char ch) {
    return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
}
static constexpr char ascii_lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
}

// Characters in front of the NUL.
u32 text_length(const char* text);
// The order of two texts by their bytes as unsigned values: below zero, zero or above zero.
int text_compare(const char* a, const char* b);
// Whether the two texts are the same, byte for byte.
inline bool text_same(const char* a, const char* b) {
    return text_compare(a, b) == 0;
}
// The last `ch` in `text`, or nullptr when there is none.
const char* text_last(const char* text, char ch);

// The words of a program's arguments, split as a run-after command's are, with no shell: blanks
// (space, tab) part words; a double-quoted stretch keeps its blanks and loses its quotes;
// nothing else is special. The words go into `out` one after another, each ended by a NUL.
// Returns how many there are, or -1 when a quote is not closed, a character is a control
// character or one of < > | (which COMMAND.COM would take as a redirection or a pipe), or the
// words do not fit in `capacity`.
i32 split_arguments(const char* text, char* out, u32 capacity);
