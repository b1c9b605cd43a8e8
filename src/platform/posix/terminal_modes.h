// A terminal's modes as the kernel keeps them, asked and set by ioctl through syscall() instead of
// by tcgetattr and tcsetattr (see system_calls.h). The record is the kernel's struct termios, not
// the C library's: a file that includes this header does not include <termios.h>.
#pragma once

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/syscall.h>
#include <unistd.h>

// False when `fd` is no terminal.
inline bool terminal_modes_get(int fd, termios* modes) {
    return syscall(SYS_ioctl, fd, TCGETS, modes) == 0;
}

// Sets the modes once the output is written and drops the input not yet read (TCSAFLUSH).
inline bool terminal_modes_set_flushed(int fd, const termios* modes) {
    return syscall(SYS_ioctl, fd, TCSETSF, modes) == 0;
}
