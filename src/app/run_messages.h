// The messages of a run. On the screen a message is a box, and also a line on standard error
// wherever that is not the screen, so that a log says which file failed and why; without the
// screen it is a line on standard error, and what went well is told there too unless the run is
// quiet.
#pragma once

#include "platform/types.h"

struct InstallerRun;

// The bottom row, which a message's reason replaces while its box is up.
constexpr u8 attr_bar = 0x70;
inline constexpr char status_text[] = "Vantrel v1.00";

// The box keeps its fixed text; the host's reason (nullptr for none) stands beside it in the
// status line while the box is up, and on standard error behind the text ("README.TXT could not
// be written: Permission denied"). Nothing is told while the run only surveys.
void tell(const InstallerRun* run, const char* text, const char* reason = nullptr);

// `format` with `name` in it, told.
void report(const InstallerRun* run, const char* format, const char* name,
            const char* reason = nullptr);

// What went well, told only by a run without the screen, and not when it is quiet: `format`
// takes the name and the size in digit groups.
void note(const InstallerRun* run, const char* format, const char* name, u32 size);
