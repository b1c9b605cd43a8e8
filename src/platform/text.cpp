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

i32 split_arguments(const char* text, char* out, u32 capacity) {
    i32 words = 0;
    u32 at = 0;
    for (const char* c = text; *c != '\0';) {
        if (*c == ' ' || *c == '\t') {
            ++c;
            continue;
        }
        bool quoted = false;
        for (; *c != '\0' && (quoted || (*c != ' ' && *c != '\t')); ++c) {
            u8 ch = u8(*c);
            if (ch < 0x20 || ch == 0x7F || ch == '<' || ch == '>' || ch == '|') return -1;
            if (ch == '"') {
                quoted = !quoted;
                continue;
            }
            if (at + 1 >= capacity) return -1;
            out[at++] = char(ch);
        }
        if (quoted || at >= capacity) return -1;
        out[at++] = '\0';
        ++words;
    }
    return words;
}
