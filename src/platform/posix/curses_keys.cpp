#include "platform/posix/curses_keys.h"

#define NCURSES_WIDECHAR 1
#include <curses.h> // the KEY_* numbers only: nothing here calls curses

#include "platform/cp437.h"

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
    switch (key) {
    case KEY_UP:
        scan = 72;
        break;
    case KEY_DOWN:
        scan = 80;
        break;
    case KEY_LEFT:
        scan = 75;
        break;
    case KEY_RIGHT:
        scan = 77;
        break;
    case KEY_HOME:
    case KEY_A1:
        scan = 71;
        break;
    case KEY_END:
    case KEY_C1:
        scan = 79;
        break;
    case KEY_PPAGE:
    case KEY_A3:
        scan = 73;
        break;
    case KEY_NPAGE:
    case KEY_C3:
        scan = 81;
        break;
    case KEY_B2:
        scan = 76;
        break;
    case KEY_IC:
        scan = 82;
        break;
    case KEY_DC:
        scan = 83;
        break;
    default:
        if (key >= u32(KEY_F(1)) && key <= u32(KEY_F(10))) scan = u8(59 + (key - KEY_F(1)));
        break;
    }
    if (scan == 0) return 0;
    codes[0] = 0;
    codes[1] = scan;
    return 2;
}
