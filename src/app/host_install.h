// A payload's Linux names in the installation: their record loaded and checked whole before
// anything is written, the folders made, each file written by its own name with its mode and
// date, then the links, then each folder's mode and date. Where the host keeps no such names
// (DOS), the record is passed over and the 8.3 aliases are installed, the links named as left
// out.
#pragma once

// Whether the build installs no Linux names (VANTREL_NO_HOST_NAMES=1, the DOS program): the
// calls below that then do nothing are inline, and the code for them is no part of the build.
// 0 everywhere else, so that every test of it reads a value.
#ifndef VANTREL_NO_HOST_NAMES
#define VANTREL_NO_HOST_NAMES 0
#endif

#include "app/installer_run.h"
#include "decompress/extract.h"
#include "payload/folder_table.h"

// False makes the installer install the 8.3 aliases wherever it runs, as a DOS one does. Tests
// set it.
extern bool linux_names_read;

// The record just read, the one the table says holds the Linux names of `records` records:
// loaded and checked, or passed over where they are not installed. extract_ok, extract_incomplete,
// or extract_damaged for a record that cannot be used (the caller tells).
#if VANTREL_NO_HOST_NAMES
inline i16 linux_names_take(InstallerRun* run, u32) {
    return file_seek_forward(run->payload.file, 4 + run->entry.compressed_size)
               ? i16(extract_ok)
               : i16(extract_incomplete);
}
#else
i16 linux_names_take(InstallerRun* run, u32 records);
#endif
// Whether files are being installed by their Linux names. Never in the DOS build, which says
// so to the compiler (with the calls below that then do nothing), so that the installation's
// code for them is no part of its 64 KiB.
#if VANTREL_NO_HOST_NAMES
inline bool linux_names_active() {
    return false;
}
inline void linux_names_release() {}
#else
bool linux_names_active();
void linux_names_release();
#endif

// Record `file` behind the names' record: its path (bytes, NUL-ended), the same as the screen
// shows it (code page 437, at most 103 characters: a long path keeps its end), and its stamp.
const char* linux_file_path(u32 file);
const char* linux_file_shown(u32 file);
HostStamp linux_file_stamp(u32 file);

// The destination opened and every folder made, before the first file. False when the
// destination cannot be opened (told); a folder that cannot be made is told and marks the run.
bool linux_make_folders(InstallerRun* run);
// After the last file: the links, then the folders' modes and dates, deepest first.
void linux_finish(InstallerRun* run);

// What stands at a file's Linux name: the host's call, which the DOS build has none of.
HostEntry linux_host_entry(const char* path);
// Whether something stands at file `file`'s Linux name beneath `dos_destination`.
bool linux_file_exists(const char* dos_destination, u32 file);

// The current entry (record `record_index` of the table, `relative_path` its 8.3 path) by its
// Linux name: listed before, then written with its mode and date, or passed over. False when the
// payload ended inside it.
bool install_host_entry(InstallerRun* run, u16 record_index, const char* relative_path);

// 1 to write the file at `path`, 0 to keep what stands there, as may_write_file decides for a
// DOS path; anything but a regular file there is kept as it is.
i16 may_write_host(const char* path, const char* shown, u16* mode);

// The read-me, installed by its Linux name, is shown by that name where a DOS path can say it
// (printable ASCII that no DOS name refuses, its levels joined by backslashes): remembered as
// its record is installed, kept past the release, forgotten as a run begins.
void linux_remember_readme(const char* host_path);
#if VANTREL_NO_HOST_NAMES
inline const char* linux_readme() {
    return nullptr;
}
inline void linux_forget_readme() {}
#else
const char* linux_readme(); // null when none
void linux_forget_readme();
#endif
