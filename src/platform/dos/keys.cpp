// Keys through DOS (interrupt 21h, 07h: one key, no echo), from the keyboard or from a file
// standard input is redirected from.
#include "platform/dos/dos.h"
#include "platform/dos/exit.h"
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

// As on POSIX: the message while the end leaves the run, "" once told, nullptr while it ends it.
const char* input_end_message = nullptr;

} // namespace

void input_end_leaves(const char* message) {
    input_end_message = message;
}

u8 console_read_key() {
    if (input_at_end()) {
        if (input_end_message == nullptr) dos_input_ended();
        if (input_end_message[0] != '\0') stream_error(input_end_message);
        input_end_message = "";
        return 27;
    }
    DosRegs regs = dos_regs(0x0700);
    int21(regs);
    return u8(regs.eax);
}
