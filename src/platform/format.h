// A small printf-style formatter for the few patterns the system uses: %s %c %d %u, an optional
// width with '-' for left alignment (%-79s), an 'l' length (%lu), and %%. Freestanding, so both
// platform layers share it.
#pragma once

#include <cstdarg>

#include "platform/types.h"

using FormatSink = void (*)(void* context, char ch);

void format_to(FormatSink sink, void* context, const char* format, va_list args);

// Formats into `out`, cutting the text to capacity - 1 characters; always NUL-terminates when
// capacity > 0. Returns the number of characters stored.
u32 format_text(char* out, u32 capacity, const char* format, ...);
u32 format_text_v(char* out, u32 capacity, const char* format, va_list args);
