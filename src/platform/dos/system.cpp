// Memory from DOS, the program's own path, and the ways a run ends.
#include "platform/dos/system.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

DosStartState start_state;
char program_path[128];
char* arguments[2] = {program_path, nullptr};

// The environment block ends with an empty string; after it come a count word and the full path
// of the program file (DOS 3 and later).
void find_program_path() {
    u16 environment = u16(dos_peek(dos_psp_segment, 0x2C) | dos_peek(dos_psp_segment, 0x2D) << 8);
    if (environment == 0) return;
    // An empty environment is a single NUL; otherwise the strings end with an empty one.
    u16 offset = 0;
    if (dos_peek(environment, 0) != 0) {
        while (offset < 0x7FFF &&
               (dos_peek(environment, offset) != 0 || dos_peek(environment, u16(offset + 1)) != 0))
            ++offset;
        if (offset >= 0x7FFF) return;
        ++offset;
    }
    ++offset;
    if (dos_peek(environment, offset) == 0 && dos_peek(environment, u16(offset + 1)) == 0) return;
    offset = u16(offset + 2); // past the count
    u32 length = 0;
    while (length + 1 < sizeof program_path) {
        char ch = char(dos_peek(environment, u16(offset + length)));
        if (ch == 0) break;
        program_path[length++] = ch;
    }
    program_path[length] = 0;
}

void print_error_line(const char* message) {
    const char prefix[] = "vantrel-sfx: ";
    dos_write_handle(2, prefix, sizeof prefix - 1);
    u16 length = 0;
    while (message[length] != 0) ++length;
    dos_write_handle(2, message, length);
    dos_write_handle(2, "\r\n", 2);
}

// An early end leaves the display as a DOS prompt expects it: blinking on, the cursor shown.
[[noreturn]] void end_early(const char* message, u8 status) {
    dos_discard_open_replacements();
    bios_set_blink(true);
    bios_set_cursor_shape(start_state.cursor_start, start_state.cursor_end);
    print_error_line(message);
    dos_exit(status);
}

} // namespace

const DosStartState& dos_start_state() {
    return start_state;
}

void* mem_alloc(u32 size) {
    if (size == 0 || size > 0xFFF0) return nullptr;
    DosRegs regs = dos_regs(0x4800);
    regs.ebx = (size + 15) >> 4;
    if (!int21(regs)) return nullptr;
    return dos_near(u16(regs.eax));
}

void mem_free(void* block) {
    if (block == nullptr) return;
    DosRegs regs = dos_regs(0x4900);
    regs.es = u16(dos_linear(block) >> 4);
    int21(regs);
}

void dos_write_handle(u16 handle, const void* bytes, u16 count) {
    DosRegs regs = dos_regs(0x4000);
    regs.ebx = handle;
    regs.ecx = count;
    regs.edx = dos_far(bytes, &regs.ds);
    int21(regs);
}

void dos_exit(u8 status) {
    DosRegs regs = dos_regs(0x4C00 | status);
    int21(regs);
    for (;;) {
    }
}

void platform_fatal(const char* message) {
    end_early(message, 2);
}

void dos_input_ended() {
    end_early("the input ended before the installation was finished", 3);
}

char** platform_start(int, char**) {
    start_state.console_attribute = dos_console_attribute();
    bios_get_cursor_shape(&start_state.cursor_start, &start_state.cursor_end);
    find_program_path();
    return arguments;
}

int platform_finish(int status) {
    return status;
}
