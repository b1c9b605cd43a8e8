// Decisions about the file system: whether the destination directory can be made ready, how
// much room its drive has, and whether a target may be written under the overwrite policy.
#pragma once

#include "platform/types.h"

// The destination as DOS reads a path typed at its prompt: without a drive it is on the current
// drive, and without a leading backslash it lies below that drive's current directory, so
// "GAMES\X" is "C:\GAMES\X" and "C:GAMES" is "C:\GAMES" while C: is at its root. Writes the full
// path into `full` (the root as "C:\", runs of backslashes as one, none at the end); false when
// the drive is no letter or has no current directory, or the path does not fit in `capacity`.
bool destination_full_path(const char* typed, char* full, u32 capacity);
// The drive letter (upper case) that a typed path is on: the one it names, else the current one.
char destination_drive(const char* typed);

// The levels make_path created, by their place among the path's levels (0 is the first one
// below a drive); none when `count` is 0. Each level made is below the one before, so they follow
// each other.
struct CreatedLevels {
    u32 first;
    u32 count;
};

// Creates the missing levels of `path`: 0 when every level is a directory now, -1 when one
// exists as a file or cannot be created. Levels created before a failure stay, and are noted in
// `created` unless it is null.
i16 make_path(const char* path, CreatedLevels* created = nullptr);

// Why the last make_path failed, in the host's words ("Permission denied").
const char* make_path_reason();

// Removes what make_path created for `path`, deepest first: a destination that is refused leaves
// no folder behind.
void remove_created_levels(const char* path, const CreatedLevels& created);

// Free bytes on the drive of `letter` (upper case); any other character means the current
// drive. 0 for a drive that does not exist.
u32 disk_free_bytes(char letter);

// 1 to write the target, 0 to leave it alone, by `*mode` (an OverwriteMode, payload/layout.h);
// asks when the mode says so and the target exists, and an answer of A turns the mode into
// "always" for the rest of the run. A mode of another value asks, as the default overwrite_ask
// does.
i16 may_write_file(const char* target_path, u16* mode);
