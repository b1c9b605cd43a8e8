// Program-wide state of the DOS layer and the ways a run ends.
#pragma once

#include "platform/types.h"

struct DosStartState {
    u8 console_attribute;
    u8 cursor_start, cursor_end;
};

const DosStartState& dos_start_state();
u8 dos_console_attribute();

// Writes bytes to a DOS handle (1 standard output, 2 standard error).
void dos_write_handle(u16 handle, const void* bytes, u16 count);

// Removes the temporary file of a replacement still open; called on every early end.
void dos_discard_open_replacements();

// Key input redirected from a file has ended: the run stops with status 3.
[[noreturn]] void dos_input_ended();
