// Where the current entry goes: its path relative to the destination and in it (the run's
// EntryPlace), and whether its record is one the folder table describes.
#pragma once

#include "app/host_install.h"
#include "app/installer_run.h"

// What is told of a record the folder table does not describe, and of a record whose name is one
// bit from the table's.
extern const char unusable_folder_list[];
extern const char damaged_payload[];

// `name` in the destination, as the target path. The root ("C:\", as a destination read in full
// names it) takes no second backslash, so the path the overwrite question shows is the one DOS
// would.
void form_target_path(InstallerRun* run, const char* name);
// The target path in lower case.
void lower_target_path(InstallerRun* run);

// The current entry's (record place.record_index's) folder, its relative path and its target
// path in the destination, in lower case.
void locate_entry(InstallerRun* run);

// The path the screen and the messages show for the current entry.
inline const char* shown_path(const InstallerRun* run) {
    return linux_names_active() ? run->place.shown : run->place.relative_path;
}

// Whether the record just read (record place.record_index, or the end record) fits the table: a
// payload holds exactly the records its table describes, so the end record comes right behind
// the last of them.
bool fits_table(const InstallerRun* run, bool end);
