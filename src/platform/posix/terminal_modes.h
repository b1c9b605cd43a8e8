// A terminal's modes as the kernel keeps them, asked and set by ioctl instead of by tcgetattr
// and tcsetattr (see system_calls.h). The record is the kernel's struct termios, not
// the C library's: a file that includes this header does not include <termios.h>.
#pragma once

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "platform/posix/system_calls.h"

// False when `fd` is no terminal.
inline bool terminal_modes_get(int fd, termios* modes) {
    return sys_ioctl(fd, TCGETS, modes) == 0;
}

// Sets the modes once the output is written and drops the input not yet read (TCSAFLUSH).
inline bool terminal_modes_set_flushed(int fd, const termios* modes) {
    return sys_ioctl(fd, TCSETSF, const_cast<termios*>(modes)) == 0;
}

// Sets the modes once the output is written, keeping the input not yet read (TCSADRAIN).
inline bool terminal_modes_set_drained(int fd, const termios* modes) {
    return sys_ioctl(fd, TCSETSW, const_cast<termios*>(modes)) == 0;
}

// The window's size in rows and columns; false when `fd` is no terminal or the size unknown.
inline bool terminal_size(int fd, int* rows, int* columns) {
    struct {
        unsigned short rows, columns, x_pixels, y_pixels; // the kernel's struct winsize
    } size{};
    if (sys_ioctl(fd, TIOCGWINSZ, &size) != 0 || size.rows == 0 || size.columns == 0) return false;
    *rows = size.rows;
    *columns = size.columns;
    return true;
}
