#include "platform/posix/curses_keys.h"

#define NCURSES_WIDECHAR 1
#include <curses.h> // the KEY_* numbers only: nothing here calls curses

#include "platform/cp437.h"

namespace {

// A curses key code and the scan code DOS gives that key. Every one of these codes lies from 256
// to 511, so a byte holds it less 256 (a code outside would not compile: it narrows).
struct KeyScan {
    u8 key_less_256;
    u8 scan;
};

constexpr KeyScan key_scans[] = {
    {KEY_UP - 256, 72},    {KEY_DOWN - 256, 80}, {KEY_LEFT - 256, 75},  {KEY_RIGHT - 256, 77},
    {KEY_HOME - 256, 71},  {KEY_A1 - 256, 71},   {KEY_END - 256, 79},   {KEY_C1 - 256, 79},
    {KEY_PPAGE - 256, 73}, {KEY_A3 - 256, 73},   {KEY_NPAGE - 256, 81}, {KEY_C3 - 256, 81},
    {KEY_B2 - 256, 76},    {KEY_IC - 256, 82},   {KEY_DC - 256, 83},
};

} // namespace

int dos_key_from_curses(bool is_key_code, u32 key, u8 codes[2]) {
    if (!is_key_code) {
        if (key == '\n' || key == '\r') key = 13;
        if (key == 127) key = 8;
        if (key == 0) { // Ctrl-@ is an extended key on DOS
            codes[0] = 0;
            codes[1] = 3;
            return 2;
        }
        if (key < 0x80) {
            codes[0] = u8(key);
            return 1;
        }
        u8 byte = cp437_from_unicode(key, 0);
        if (byte == 0) return 0;
        codes[0] = byte;
        return 1;
    }
    if (key == KEY_BACKSPACE) {
        codes[0] = 8;
        return 1;
    }
    if (key == KEY_ENTER) {
        codes[0] = 13;
        return 1;
    }
    u8 scan = 0;
    if (key >= u32(KEY_F(1)) && key <= u32(KEY_F(10))) scan = u8(59 + (key - KEY_F(1)));
    for (const KeyScan& pair : key_scans)
        if (key == u32(pair.key_less_256 + 256)) scan = pair.scan;
    if (scan == 0) return 0;
    codes[0] = 0;
    codes[1] = scan;
    return 2;
}
