// The host entry a DOS name stands for in a host directory, by the one rule the installer's
// drives and the packing tool's extraction share: DOS names ignore the case of ASCII letters,
// so a name matches an existing entry whatever its case, and a new entry is named in lower case.
#pragma once

#include <sys/stat.h>

#include "platform/types.h"

// What a translation learnt of its last level, so callers need not ask the host again.
struct LastLevel {
    int drive = -1; // the drive the path lies on
    bool exists = false;
    bool info_known = false; // `info` holds the entry's lstat
    struct stat info;
    // The directory that holds the last level, as this translation found it by its path: a
    // caller that holds that directory open may use it while it is still the same one.
    bool parent_seen = false;
    dev_t parent_device = 0;
    ino_t parent_inode = 0;
};

// Finds the host entry in `dir` that matches `name` (UTF-8) regardless of case, into `found`. An
// exact match wins, then the lower-case form, then the first match in byte order, so the choice
// is stable. False when no entry matches: the new entry is then `name` in lower case.
// The last level of a path is looked up in the name cache first (`cache_first`) when it holds
// its directory: a new file's name is then known absent at the cost of one call, or of none when
// the caller already has the directory's state from resolving it (`dir_state`). A state the
// cache read of the directory on the way goes to `dir_seen`; the lstat of the entry found by its
// name to `last`. Each of the three may be null.
bool match_host_entry(const char* dir, const char* name, char* found, u32 capacity,
                      bool cache_first, const struct stat* dir_state, LastLevel* last,
                      struct stat* dir_seen);
