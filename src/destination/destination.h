// Decisions about the file system: whether the destination directory can be made ready, how
// much room its drive has, and whether a target may be written under the overwrite policy.
#pragma once

#include "platform/types.h"

enum OverwriteMode : u16 { overwrite_never = 0, overwrite_always = 1, overwrite_ask = 2 };

// Creates the missing levels of `path`: 0 when every level is a directory now, -1 when one
// exists as a file or cannot be created. Levels created before a failure stay.
i16 make_path(const char* path);

// Free bytes on the drive of `letter` (upper case); any other character means the current
// drive. 0 for a drive that does not exist.
u32 disk_free_bytes(char letter);

// 1 to write the target, 0 to leave it alone, by `*mode`; asks when the mode says so and the
// target exists, and an answer of A turns the mode into "always" for the rest of the run. A mode
// of another value asks, as the default mode 2 does.
i16 may_write_file(const char* target_path, u16* mode);
