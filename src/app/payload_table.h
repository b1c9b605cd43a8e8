// The payload's folder table, read and checked whole right after the header, before the intro
// and the destination prompt, and kept for the whole run: what the installation carries beside
// its files (folders, programs, its sections) is known before anything is shown or asked.
#pragma once

#include "app/installer_run.h"
#include "payload/folder_table.h"

enum class TableLoad : u8 {
    flat,       // no table: the record read (a file's, the end, or one cut short) is kept
    loaded,     // the table, checked; the payload stands at the record behind it
    unusable,   // damaged, hostile or of a later version
    incomplete, // the payload ends inside the table
    damaged,    // a first record whose name is one bit from the table's
};

// Reads the record behind the header; a table is decoded into a block of its own and checked.
// The payload must stand right behind the header.
TableLoad payload_table_load(InstallerRun* run);

// What the load found, and the message that a failed load is told with (nullptr after success).
TableLoad payload_table_state();
const char* payload_table_problem();

// The loaded table, or nullptr for a flat payload (and after a failed load). Where the record of
// Linux names behind it was taken with it (host_install.h), this is the files' view, its
// record k the k-th file.
const FolderTable* payload_table();

// The section `tag` (four characters) of the loaded table; false where there is none.
bool payload_section(const char* tag, const u8** bytes, u32* length);

// The section `tag` as a text: its bytes up to its first NUL, cut to `capacity` - 1 and ended by
// a NUL. False where there is no such section.
bool section_text(const char* tag, char* text, u32 capacity);

// The size the table's records unpack to (0 without one), which the gauges count as done.
u32 payload_table_unpacked_size();

// The next record of the payload: the one the load read and kept when it was no table, else a
// fresh read into run->entry.
RecordRead payload_next_record(InstallerRun* run);

// Where the records behind the table stand, for a pass that reads them all and then puts the
// payload back as it found it: the record the load kept, if any, unread again.
struct RecordsMark {
    u32 position;
    bool kept;
    RecordRead read;
    EntryRecord entry;
};
bool payload_records_mark(InstallerRun* run, RecordsMark* mark);
void payload_records_back(InstallerRun* run, const RecordsMark& mark);

// Gives back the table's block; a later load starts afresh.
void payload_table_release();
