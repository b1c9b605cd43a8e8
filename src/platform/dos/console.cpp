// The console: the screen cleared in the console's colours, the cursor, and text written the
// way DOS standard output writes it.
#include <cstdarg>

#include "platform/dos/dos.h"
#include "platform/dos/exit.h"
#include "platform/dos/video.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace {

// Clears the screen and sets the cursor through BIOS video calls, while printed text goes to DOS
// handle 1. A print collects its characters in a 128-byte buffer on the stack, written out when
// full and again at the end, so nothing stays pending between calls.
struct OutputBuffer {
    char text[128];
    u16 length;
};

void flush_output(OutputBuffer* out) {
    if (out->length == 0) return;
    dos_write_handle(1, out->text, out->length);
    out->length = 0;
}

void buffer_char(void* context, char ch) {
    OutputBuffer* out = static_cast<OutputBuffer*>(context);
    // Emptying before the store keeps the index inside the array; character 129 triggers the first
    // write.
    if (out->length == sizeof out->text) flush_output(out);
    out->text[out->length++] = ch;
}

} // namespace

void console_clear() {
    DosRegs regs = dos_regs(0x0600);
    regs.ebx = u32(dos_start_console_attribute()) << 8;
    // Bottom right corner, row 24 and column 79, counted from 0.
    regs.edx = 0x184F;
    int10(regs);
    console_goto(1, 1);
}

void console_cursor(int kind) {
    if (kind == 0)
        bios_set_cursor_shape(0x20, 0x00);
    else if (bios_video_mode() == 7)
        bios_set_cursor_shape(11, 12);
    else
        bios_set_cursor_shape(6, 7);
}

void console_goto(int col, int row) {
    if (col < 1 || col > 80 || row < 1 || row > 25) return;
    DosRegs regs = dos_regs(0x0200);
    regs.edx = u32(row - 1) << 8 | u32(col - 1);
    int10(regs);
}

void display_refresh(bool) {}

void console_print(const char* format, ...) {
    OutputBuffer out{};
    va_list args;
    va_start(args, format);
    format_to(buffer_char, &out, format, args);
    va_end(args);
    flush_output(&out);
}
