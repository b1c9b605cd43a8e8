#include "platform/cp437.h"

namespace {

// Printable ASCII (0x20 to 0x7E) is itself in both tables below, so they hold only the other
// bytes: 0x00 to 0x1F, then 0x7F to 0xFF.
constexpr u32 table_index(u8 byte) {
    return byte < 0x20 ? byte : byte - 0x5F;
}

constexpr bool printable_ascii(u32 code) {
    return code >= 0x20 && code < 0x7F;
}

// Cell 0 shows as a blank, as on the display; 1-31 and 127 are the display's graphic glyphs.
const u16 glyphs[161] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x2302, 0x00C7, 0x00FC, 0x00E9,
    0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593,
    0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569,
    0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553,
    0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5,
    0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7,
    0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr u8 dec(char letter) {
    return u8(cp437_line_drawing | u8(letter));
}

// Double and mixed frames fall back to the single line-drawing set, which has no double lines.
const u8 fallbacks[161] = {
    ' ',      '?',      '?',      '?',      dec('`'), '?',      '?',      dec('~'), // 0x00
    '?',      '?',      '?',      '?',      '?',      '?',      '?',      '?',      // 0x08
    dec('+'), dec(','), '?',      '?',      '?',      '?',      '?',      '?',      // 0x10
    dec('-'), dec('.'), dec('+'), dec(','), '?',      '?',      dec('-'), dec('.'), // 0x18
    '?',                                                                            // 0x7F
    '?',      '?',      '?',      '?',      '?',      '?',      '?',      '?',      // 0x80
    '?',      '?',      '?',      '?',      '?',      '?',      '?',      '?',      // 0x88
    '?',      '?',      '?',      '?',      '?',      '?',      '?',      '?',      // 0x90
    '?',      '?',      '?',      '?',      dec('}'), '?',      '?',      '?',      // 0x98
    '?',      '?',      '?',      '?',      '?',      '?',      '?',      '?',      // 0xA0
    '?',      '?',      '?',      '?',      '?',      '?',      '?',      '?',      // 0xA8
    dec('a'), dec('a'), dec('a'), dec('x'), dec('u'), dec('u'), dec('u'), dec('k'), // 0xB0
    dec('k'), dec('u'), dec('x'), dec('k'), dec('j'), dec('j'), dec('j'), dec('k'), // 0xB8
    dec('m'), dec('v'), dec('w'), dec('t'), dec('q'), dec('n'), dec('t'), dec('t'), // 0xC0
    dec('m'), dec('l'), dec('v'), dec('w'), dec('t'), dec('q'), dec('n'), dec('v'), // 0xC8
    dec('v'), dec('w'), dec('w'), dec('m'), dec('m'), dec('l'), dec('l'), dec('n'), // 0xD0
    dec('n'), dec('j'), dec('l'), dec('0'), dec('0'), dec('0'), dec('0'), dec('0'), // 0xD8
    '?',      '?',      '?',      dec('{'), '?',      '?',      '?',      '?',      // 0xE0
    '?',      '?',      '?',      '?',      '?',      '?',      '?',      '?',      // 0xE8
    '?',      dec('g'), dec('z'), dec('y'), '?',      '?',      '?',      '?',      // 0xF0
    dec('f'), dec('~'), dec('~'), '?',      '?',      '?',      '?',      ' ',      // 0xF8
};

} // namespace

u16 cp437_glyph(u8 byte) {
    return printable_ascii(byte) ? byte : glyphs[table_index(byte)];
}

u8 cp437_fallback(u8 byte) {
    return printable_ascii(byte) ? byte : fallbacks[table_index(byte)];
}

u8 cp437_from_unicode(u32 code_point, u8 fallback) {
    if (printable_ascii(code_point)) return u8(code_point);
    // Every glyph is in the table once; byte 0's blank is U+0020's, which is 0x20.
    for (u32 at = 1; at < sizeof glyphs / sizeof glyphs[0]; ++at)
        if (glyphs[at] == code_point) return u8(at < 0x20 ? at : at + 0x5F);
    return fallback;
}

u32 cp437_to_utf8(u8 byte, char* out) {
    u32 code = cp437_glyph(byte);
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (code >> 12));
    out[1] = char(0x80 | ((code >> 6) & 0x3F));
    out[2] = char(0x80 | (code & 0x3F));
    return 3;
}
