// Text video memory, the video BIOS and the console on DOS itself: video memory is written
// directly, the cursor and the blink switch go through interrupt 10h, keys and text through DOS.
#include <cstdarg>

#include "platform/dos/dos.h"
#include "platform/dos/system.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace {

bool input_checked = false;
bool input_is_file = false;

// Standard input redirected from a file: DOS direct console input has no end-of-input result,
// so the end is seen before the read.
bool input_at_end() {
    if (!input_checked) {
        input_checked = true;
        DosRegs regs = dos_regs(0x4400);
        regs.ebx = 0;
        input_is_file = int21(regs) && (regs.edx & 0x80) == 0;
    }
    if (!input_is_file) return false;
    DosRegs regs = dos_regs(0x4406);
    regs.ebx = 0;
    return int21(regs) && (regs.eax & 0xFF) == 0;
}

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
    if (out->length == sizeof out->text) flush_output(out);
    out->text[out->length++] = ch;
}

} // namespace

u8 bios_video_mode() {
    return dos_peek(0x40, 0x49);
}

u8* video_memory(u16 segment) {
    return static_cast<u8*>(dos_near(segment));
}

void bios_set_blink(bool on) {
    DosRegs regs = dos_regs(0x1003);
    regs.ebx = on ? 1 : 0;
    int10(regs);
}

void bios_set_cursor_shape(u8 start, u8 end) {
    DosRegs regs = dos_regs(0x0100);
    regs.ecx = u32(start) << 8 | end;
    int10(regs);
}

void bios_get_cursor_shape(u8* start, u8* end) {
    DosRegs regs = dos_regs(0x0300);
    int10(regs);
    *start = u8(regs.ecx >> 8);
    *end = u8(regs.ecx);
}

void bios_get_cursor_pos(u8* col, u8* row) {
    DosRegs regs = dos_regs(0x0300);
    int10(regs);
    *col = u8(regs.edx);
    *row = u8(regs.edx >> 8);
}

u8 dos_console_attribute() {
    DosRegs regs = dos_regs(0x0800);
    int10(regs);
    return u8(regs.eax >> 8) & 0x7F;
}

void console_clear() {
    DosRegs regs = dos_regs(0x0600);
    regs.ebx = u32(dos_start_state().console_attribute) << 8;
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

u8 console_read_key() {
    if (input_at_end()) dos_input_ended();
    DosRegs regs = dos_regs(0x0700);
    int21(regs);
    return u8(regs.eax);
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
