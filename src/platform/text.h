// Text helpers for the freestanding core, which has no C library to lean on.
#pragma once

#include "platform/types.h"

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
