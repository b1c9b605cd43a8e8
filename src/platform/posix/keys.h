// Where keys come from: the terminal through the presenter, standard input one byte per key when
// it is not a terminal, or a script in tests.
#pragma once

#include "platform/types.h"

// Keys from standard input: the terminal when the presenter has one, else one byte per key, with
// a terminal's escape sequences and erase character read as the keys they stand for.
void keys_reset();
// Tests hand the keys of a run as a script; the run ends as at the end of input after the last.
void keys_use_script(const u8* codes, u32 count);
// How many codes of the script the run has taken.
u32 keys_script_taken();
// Called with the index of each scripted key just before the run receives it, so a test can
// look at the screen the key was pressed on.
void keys_observe(void (*observer)(u32 index));
