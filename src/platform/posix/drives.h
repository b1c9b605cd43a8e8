// Drives on host directories. A drive letter names a host directory; DOS paths use backslashes
// and ignore case, so each level is matched to an existing host entry whatever its case, and new
// entries are named in lower case. No path leaves its drive's directory. Each drive keeps its
// current directory, as DOS does.
#pragma once

#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/posix/host_name.h"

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

// Translates a DOS path for a file service into `host` (PATH_MAX bytes).
bool host_path_of(const char* dos_path, PathUse use, char* host, LastLevel* last = nullptr);
// The entry a translation found, followed through a symbolic link as DOS would see it.
bool stat_found(const char* host, const LastLevel& last, struct stat* info);
// Opens a path that a translation on drive `drive` made (`host`), with open(2)'s `flags` (none
// that creates), so
// that it resolves beneath the drive's directory: a symbolic link that stays inside the drive is
// followed, one that leads out fails the open (errno EXDEV or ELOOP), as does a level that another
// program replaced by such a link after the translation. -1 on failure.
int open_beneath(int drive, const char* host, int flags);
// Opens the directory that holds `host`'s last level (O_PATH), beneath the drive's directory as
// above, and points `name` at that level inside `host`. The *at() calls made on the descriptor
// write into the directory that was checked, whatever happens to its path meanwhile.
int open_parent_beneath(int drive, char* host, const char** name);
// Without openat2 the levels are walked one by one and no symbolic link is followed; true forces
// that walk, as on kernels before 5.6.
void beneath_walk_only_for_tests(bool walk_only);

// Moves on at every translation and every change of drive: a host path kept from one
// translation may stand in for the next only while the count has not moved.
u32 path_generation();
