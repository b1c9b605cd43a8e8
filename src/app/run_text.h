// Texts of a run that has no screen: numbers in digit groups, dates, lines without their
// trailing blanks.
#pragma once

#include "platform/types.h"

// Writes "NAME ... 12,345 bytes"-style digit groups of `value` into `out` (at least 14 bytes).
void group_digits(u32 value, char* out);

// Writes "1994-06-15 10:00" from a DOS date and time into `out` (at least 17 bytes).
void format_date(char* out, u16 date, u16 time);

// Writes `text` to standard output (1) or error (2) without its trailing blanks, which it cuts.
void stream_line_trimmed(u16 handle, char* text);
