/*
 * Plain byte loops that rely on a closing NUL to end.
 */
#include "platform/text.h"

u32 text_length(const char* text) {
    u32 length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

int text_compare(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    // A prefix sorts first: "ab" against "abc" gives 0 - 99.
    return int(u8(*a)) - int(u8(*b));
}

const char* text_last(const char* text, char ch) {
    const char* found = nullptr;
    // Stops before the NUL, so searching for '\0' gives nullptr.
    for (; *text != '\0'; ++text)
        if (*text == ch) found = text;
    return found;
}
