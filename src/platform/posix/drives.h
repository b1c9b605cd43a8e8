// Drives on host directories. A drive letter names a host directory; DOS paths use backslashes
// and ignore case, so each level is matched to an existing host entry whatever its case, and new
// entries are named in lower case. No path leaves its drive's directory. Each drive keeps its
// current directory, as DOS does.
#pragma once

#include <sys/stat.h>

#include "platform/platform.h"

enum class PathResult { ok, invalid_name, no_drive, not_found, too_long };
enum class PathUse { existing, create };

// Maps drive letter ('A'-'Z') to a host directory, or removes it with null.
bool drive_map(char letter, const char* host_dir);
// Translates a DOS path into a host path. Every level is matched to an existing host entry
// regardless of case; with PathUse::create the last level may be new and is then lower case.
PathResult dos_to_host_path(const char* dos_path, PathUse use, char* host, u32 capacity);
// The current directory of a drive below its root, in host form ("" at the root).
const char* drive_current_directory(char letter);
// The host directory of drive `drive` (0 for A:), or null when there is no such drive.
const char* drive_root_of(int drive);
// C: at the directory the run started in unless VANTREL_DRIVE_C names one, other drives from
// VANTREL_DRIVE_x; C: current, every drive at its root.
void drives_reset();

// ---- For the file services --------------------------------------------------------------------

// What a translation learnt of its last level, so callers need not ask the host again.
struct LastLevel {
    bool exists = false;
    bool info_known = false; // `info` holds the entry's lstat
    struct stat info;
};

// Translates a DOS path for a file service into `host` (PATH_MAX bytes).
bool host_path_of(const char* dos_path, PathUse use, char* host, LastLevel* last = nullptr);
// The entry a translation found, followed through a symbolic link as DOS would see it.
bool stat_found(const char* host, const LastLevel& last, struct stat* info);
// Moves on at every translation and every change of drive: a host path kept from one
// translation may stand in for the next only while the count has not moved.
u32 path_generation();
