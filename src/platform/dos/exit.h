// The bottom of the DOS layer: text to DOS handles and the ways a run ends. Pieces above that
// must tidy up on an early end (a temporary file to remove, the display to give back) register a
// hook here; this piece calls nothing above it.
#pragma once

#include "platform/types.h"

// Writes bytes to a DOS handle (1 standard output, 2 standard error).
void dos_write_handle(u16 handle, const void* bytes, u16 count);

// Ends the program with the exit status `status`, without tidying up.
[[noreturn]] void dos_exit(u8 status);

// Runs on an early end, the last registered first, before the message is printed.
using EarlyEndHook = void (*)();
void dos_at_early_end(EarlyEndHook hook);

// The name the one-line messages go under: the program's file name as DOS started it. The text
// must outlive the run.
void dos_set_program_name(const char* name);

const char* dos_program_name();

// Runs the hooks, prints "NAME: message" on standard error and ends with `status`.
[[noreturn]] void dos_end_early(const char* message, u8 status);

// Key input redirected from a file has ended: the run stops with status 3.
[[noreturn]] void dos_input_ended();
