// What a terminal without Unicode is sent for each byte of the text screen.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

// The letters of the DEC special graphics set that terminals' line-drawing modes know.
const char line_drawing_letters[] = "`afgjklmnqtuvwxyz{}~+,-.0";

bool is_line_drawing(u8 entry) {
    return (entry & cp437_line_drawing) != 0;
}

char letter_of(u8 entry) {
    return char(entry & ~cp437_line_drawing);
}

TEST(Cp437Fallback, EveryByteGetsPrintableAsciiOrALetterOfTheLineDrawingSet) {
    for (int byte = 0; byte < 256; ++byte) {
        u8 entry = cp437_fallback(u8(byte));
        if (is_line_drawing(entry)) {
            EXPECT_NE(std::strchr(line_drawing_letters, letter_of(entry)), nullptr) << byte;
        } else {
            EXPECT_TRUE(entry >= 0x20 && entry < 0x7F) << byte;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            EXPECT_EQ(entry, byte);
        }
    }
}

// Frames, shades and blocks (U+2500 to U+259F) must never turn into '?': a window's frame
// would fall apart.
TEST(Cp437Fallback, EveryFrameShadeAndBlockGlyphFallsBackToLineDrawing) {
    for (int byte = 0; byte < 256; ++byte) {
        u16 glyph = cp437_glyph(u8(byte));
        if (glyph >= 0x2500 && glyph <= 0x259F) {
            EXPECT_TRUE(is_line_drawing(cp437_fallback(u8(byte)))) << byte;
        }
    }
}

TEST(Cp437Fallback, ShapesMatchSingleAndDoubleLinesAlike) {
    struct Case {
        u8 byte;
        char letter; // '\0' for plain ASCII `ascii`
        char ascii;
    };
    const Case table[] = {
        {0xDA, 'l', 0}, {0xC9, 'l', 0}, {0xD5, 'l', 0}, {0xBF, 'k', 0}, {0xBB, 'k', 0},
        {0xC0, 'm', 0}, {0xC8, 'm', 0}, {0xD9, 'j', 0}, {0xBC, 'j', 0}, {0xC3, 't', 0},
        {0xCC, 't', 0}, {0xB4, 'u', 0}, {0xB9, 'u', 0}, {0xC2, 'w', 0}, {0xCB, 'w', 0},
        {0xC1, 'v', 0}, {0xCA, 'v', 0}, {0xC5, 'n', 0}, {0xCE, 'n', 0}, {0xB3, 'x', 0},
        {0xBA, 'x', 0}, {0xC4, 'q', 0}, {0xCD, 'q', 0}, {0xB0, 'a', 0}, {0xB1, 'a', 0},
        {0xDB, '0', 0}, {0xDF, '0', 0}, {0x18, '-', 0}, {0x19, '.', 0}, {0x1A, '+', 0},
        {0x1B, ',', 0}, {0x1E, '-', 0}, {0x10, '+', 0}, {0x9C, '}', 0}, {0xF8, 'f', 0},
        {0xF1, 'g', 0}, {0xE3, '{', 0}, {0x07, '~', 0}, {0x04, '`', 0}, {0x00, 0, ' '},
        {0xFF, 0, ' '}, {0x7F, 0, '?'}, {0x80, 0, '?'}, {0x01, 0, '?'}, {'x', 0, 'x'},
    };
    for (const Case& entry : table) {
        u8 got = cp437_fallback(entry.byte);
        if (entry.letter != 0) {
            EXPECT_TRUE(is_line_drawing(got)) << int(entry.byte);
            EXPECT_EQ(letter_of(got), entry.letter) << int(entry.byte);
        } else {
            EXPECT_EQ(got, u8(entry.ascii)) << int(entry.byte);
        }
    }
}

} // namespace
