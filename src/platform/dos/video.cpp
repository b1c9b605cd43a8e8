// Text video memory and the video BIOS (interrupt 10h): video memory is written directly, the
// cursor and the blink switch go through the BIOS.
#include "platform/dos/video.h"

#include "platform/dos/dos.h"
#include "platform/dos/exit.h"
#include "platform/platform.h"

namespace {

u8 start_attribute;
u8 start_cursor_start, start_cursor_end;
// Set once the core has the address of video memory: from then on the screen may hold its
// drawing rather than the prompt's lines.
bool screen_taken = false;

constexpr u8 last_row = 24;

u8 attribute_at_cursor() {
    DosRegs regs = dos_regs(0x0800);
    int10(regs);
    return u8(regs.eax >> 8) & 0x7F;
}

// Blinking on and the cursor as it was. A message that follows goes on a line of its own: below
// the drawing, which scrolls up, or below whatever the cursor was on.
void give_back_display() {
    bios_set_blink(true);
    bios_set_cursor_shape(start_cursor_start, start_cursor_end);
    if (screen_taken) {
        DosRegs regs = dos_regs(0x0200);
        regs.edx = u32(last_row) << 8;
        int10(regs);
    } else {
        u8 col, row;
        bios_get_cursor_pos(&col, &row);
        if (col == 0) return;
    }
    dos_write_handle(2, "\r\n", 2);
}

} // namespace

void dos_video_start() {
    start_attribute = attribute_at_cursor();
    bios_get_cursor_shape(&start_cursor_start, &start_cursor_end);
    dos_at_early_end(give_back_display);
}

u8 dos_start_console_attribute() {
    return start_attribute;
}

u8 bios_video_mode() {
    return dos_peek(0x40, 0x49);
}

u8* video_memory(u16 segment) {
    screen_taken = true;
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
