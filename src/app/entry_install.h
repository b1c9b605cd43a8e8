// The payload's entries in order, from the record behind the folder table: each written into the
// destination (listed on the screen, the gauges moved while it is written), or read whole and
// checked without being written.
#pragma once

#include "platform/types.h"

struct InstallerRun;

// The colour of the list's lines and of the gauges' names (the window's palette).
constexpr i16 colour_cyan = 11;

// What a pass over the payload does with each entry: writes it, or reads it whole and checks
// it, naming every entry or only those that fail.
enum class EntryPass : u8 { install, check, check_quietly };

// Every entry in order, from the record behind the folder table (loaded after the header). False
// when the payload ended early or its folders cannot be used, which has been told.
bool install_files(InstallerRun* run, EntryPass pass = EntryPass::install);

// What the installation of Linux names borrows: whether a file of `size` bytes fits the drive
// (its claim then counted), and the overwrite question of a run without the screen for the file
// at `host_path`.
bool room_for_file(InstallerRun* run, u32 size);
bool ask_overwrite_on_a_line(InstallerRun* run, const char* name, const char* host_path);

// The gauges of the screen run moved to `file_done` bytes of the current entry: the progress an
// extraction of the screen run reports (`run` is the InstallerRun), once the main screen has
// drawn them.
void move_gauges(void* run, u32 file_done);
