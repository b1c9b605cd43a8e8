// Text to DOS handles and the ways a run ends.
#include "platform/dos/exit.h"

#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

// One hook for each piece that tidies up: the files and the display.
constexpr int max_hooks = 4;
EarlyEndHook hooks[max_hooks];
int hook_count = 0;

// Only a DOS before 3.0 gives no path to take the name from.
const char* program_name = "vantrel-sfx";

u16 text_length(const char* text) {
    u16 length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// A NUL-terminated text to a DOS handle.
void dos_write_text(u16 handle, const char* text) {
    dos_write_handle(handle, text, text_length(text));
}

} // namespace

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

void dos_at_early_end(EarlyEndHook hook) {
    // Registered once each at start, so a full table is a fault of the build, and the hooks
    // already there still run.
    if (hook_count == max_hooks) dos_end_early("too many clean-up steps", 2);
    hooks[hook_count++] = hook;
}

void dos_set_program_name(const char* name) {
    if (name[0] != 0) program_name = name;
}

const char* dos_program_name() {
    return program_name;
}

void dos_end_early(const char* message, u8 status) {
    // A hook that ends early again would come back here: each runs once.
    while (hook_count > 0) hooks[--hook_count]();
    dos_write_text(2, program_name);
    dos_write_text(2, ": ");
    dos_write_text(2, message);
    dos_write_text(2, "\r\n");
    dos_exit(status);
}

void dos_input_ended() {
    dos_end_early("the input ended before the installation was finished", 3);
}

void platform_fatal(const char* message) {
    dos_end_early(message, 2);
}
