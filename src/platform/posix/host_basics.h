// The POSIX host's services that need no terminal and no installer run, for the installer and
// the packing tool alike: memory blocks (mem_alloc and mem_free of platform/platform.h), DOS
// dates as host times, and the space and the naming of a file being written.
#pragma once

#include "platform/types.h"

// The allocation after `successes` more successful ones fails; -1 turns the hook off.
void mem_fail_after(i32 successes);
// Back to allocations that succeed while the host has memory.
void memory_reset();

// The local time a DOS date and time stand for, as a Unix time; -1 when there is none.
long long unix_time_of_dos(u16 date, u16 time);

// Asks the file system to set aside the space of the file open as `fd`, which will hold `size`
// bytes once written, when that pays: a hint, its failure no error.
void reserve_file_space(int fd, unsigned long long size);

// Gives the unnamed file `fd` (O_TMPFILE) the name `name` in the directory open as `dir`. False,
// errno set, when it cannot: EEXIST where an entry has the name.
bool link_unnamed(int fd, int dir, const char* name);
