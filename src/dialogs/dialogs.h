// The three modal boxes: a question with a set of answer keys, a message, and the destination
// prompt. Each opens its own window over the screen and puts the screen back before it returns.
#pragma once

#include "platform/types.h"

// Waits for one of the upper-case characters of `allowed` (a-z count as A-Z) and returns it.
u8 ask_question(const char* allowed, const char* line1, const char* line2);

// Shows `text` in a window of the given style until any key.
void show_message(u8 style, const char* text);

// Asks for the destination, pre-filled with "C:" and `default_dir` in upper case. Fills
// `destination` (128 bytes) and `drive_letter`, and returns 1 after Enter, 0 after Escape.
i16 ask_destination(const char* default_dir, char* destination, char* drive_letter);
// The same prompt for a host path (POSIX), pre-filled with `offered` as it is: letters keep
// their case, and '/', '~', '.' and long names are what such a path is made of.
i16 ask_host_destination(const char* offered, char* destination);

// Texts longer than a box can show (72 characters) are shown as "..." and their last 69.
constexpr i16 dialog_text_limit = 72;
