// Code page 437, the character set of the DOS text screen, as Unicode.
#pragma once

#include "platform/types.h"

// The glyph each byte shows on the text screen; every entry lies in the Basic Multilingual Plane.
u16 cp437_glyph(u8 byte);

// What a terminal without Unicode shows for each byte, so that it is never sent a byte it cannot
// show: printable ASCII as itself, frames, shades, blocks, arrows and a few signs as a letter of
// the terminal's line-drawing set (DEC special graphics, marked by cp437_line_drawing), a blank
// for the blank cells 0x00 and 0xFF, and '?' for everything else.
constexpr u8 cp437_line_drawing = 0x80;
u8 cp437_fallback(u8 byte);

// The byte that shows `code_point`, or `fallback` when code page 437 has no such glyph.
u8 cp437_from_unicode(u32 code_point, u8 fallback);

// Writes the UTF-8 form of the byte's glyph (1 to 3 bytes) and returns its length.
u32 cp437_to_utf8(u8 byte, char* out);
