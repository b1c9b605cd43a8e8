// Writing a file whole or not at all: the bytes go to a new file in the target's directory,
// which takes the target's place only when committed (the services are declared in
// platform/platform.h). Writes to a replacement gather in a block.
#pragma once

#include "platform/platform.h"

// The file committed last, still open for reading and writing, when `dos_path` names it and no
// path has been translated since: the installer reopens a file at once to set its date, and
// so sets it through the descriptor that wrote it. no_file otherwise. Answers once.
FileHandle replacement_take_committed(const char* dos_path);
// The file of host names that host_replacement_next asked for, made in place of the one
// file_create_replacement was to make: true when there was one (`file` no_file when it could
// not be made).
bool host_replacement_taken(FileHandle* file);
// A replacement named `name` in the directory `dir` (open, and the replacement's to close), for
// a payload's host names: a regular file there is replaced whatever its mode, and `stamp` is
// set on the new file before it takes its name. `host_path` is its path, for the name cache.
FileHandle replacement_create_in(int dir, const char* name, const char* host_path,
                                 const HostStamp& stamp);
// Writes to replacements past `bytes` in all fail as on a full disk, and the free space shrinks
// with them; -1 is the host's own disk.
void replacements_capacity_for_tests(long long bytes);
// What the test capacity leaves, or -1 without one.
long long replacements_room_for_tests();
// Forgets the file committed last and the test capacity.
void replacements_reset();
