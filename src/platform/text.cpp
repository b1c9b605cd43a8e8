#include "platform/text.h"

u32 text_length(const char* text) {
    u32 length = 0;
    while (text[length] != '\0') ++length;
    return length;
}
