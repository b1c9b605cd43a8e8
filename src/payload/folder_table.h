// Folders and program files in a payload. A payload that has neither is the flat one, record for
// record. One that has them carries a table as its first record, under a reserved 8.3 name, as a
// -lh5- stream like any file's: an installer that knows only flat payloads installs it as one
// small extra file and every other file flat into the destination, so it never leaves it.
//
// The table's bytes (version 1; integers little-endian):
//   0   4      "VFLD"
//   4   2      version: 1. A reader refuses any other: a later one may mean what it cannot do.
//   6   2      N, the number of records behind the table, before the end record
//   8   2      F, the number of folders
//   10  2 * N  for each record in order: bits 0-14 its folder (0 the destination itself, k the
//              k-th folder), bit 15 set for a program (executable on POSIX)
//   ..         the F paths one after another, folder 1 first: levels that are DOS 8.3 names
//              and no device, joined by single backslashes, each ended by a NUL, at most
//              folder_path_limit characters each; the last NUL is the table's last byte
// Every folder listed is created, so the empty ones are listed like any other and each file's
// folder, with its parents, is listed before any file is written.
//
// Version 2 is version 1 followed by sections, each:
//   0   4      its tag: four ASCII letters or digits
//   4   4      L, its length
//   8   L      its bytes
// until the table's last byte. A tag that begins with an upper-case letter is essential: a reader
// that does not know it refuses the table, since installing without it would install something
// other than what was packed. One that begins with a lower-case letter may be passed over. No tag
// comes twice; at most folder_table_max_sections. A payload that needs no section keeps version 1,
// byte for byte.
#pragma once

#include "payload/layout.h"
#include "platform/types.h"

// The sections an author's manifest asks for. The version may be passed over; the licence and
// the program to run after may not: an installer without them would install without the
// licence accepted, or leave out a step of the installation.
constexpr char section_version[] = "vers"; // the product's version: text, no NUL
constexpr char section_licence[] = "Lics"; // the payload path of the licence file, a NUL, its text
constexpr char section_run[] = "Runp";     // the program's payload path, a NUL, its arguments
// A version is at most this long; the licence's text is what fits in the table beside the rest.
constexpr u32 version_limit = 40;
constexpr u32 licence_text_limit = 48000;
constexpr u32 run_arguments_limit = 120;
// Where a Linux installation goes: a host path ("~/.local/opt/frobctl", "/opt/frobctl",
// "$HOME/..."), printable ASCII without a NUL, at most host_destination_limit characters. The
// POSIX installer offers it at its prompt in place of "C:" and default_dir; a reader that does not
// know it (the DOS installer) installs where default_dir says.
constexpr char section_destination[] = "dest";
constexpr u32 host_destination_limit = destination_text_limit; // what the prompt's field shows

// The table record's name; no packed file may take it.
extern const char folder_table_name[];
constexpr u16 folder_table_version = 1;
constexpr u16 folder_table_sections_version = 2;
constexpr u32 folder_table_section_header_size = 8;
// More than any version needs, few enough that the check of repeated tags stays cheap on DOS.
constexpr u32 folder_table_max_sections = 32;
constexpr u32 folder_table_header_size = 10;
// Large enough for thousands of files; one memory block holds it.
constexpr u32 folder_table_max_size = 60000;
// A full path is at most 127 characters: "C:\", a folder, a backslash and a 12-character name.
constexpr u32 installed_path_limit = 127;
constexpr u32 folder_path_limit = installed_path_limit - 3 - 1 - 12;
constexpr u16 folder_table_executable = 0x8000;
constexpr u16 folder_table_max_count = 0x7FFF;

// A table that passed folder_table_open; it points into the caller's bytes.
struct FolderTable {
    const u8* bytes;
    u16 record_count;
    u16 folder_count;
    u32 paths;    // where the first path begins
    u32 sections; // where the first section begins: the table's length when it has none
    u32 length;
};

enum class FolderTableCheck {
    ok,
    damaged,    // cut short, a wrong magic, a path not ended, bytes behind the last path, a
                // section cut short or twice
    version,    // a version this reader does not know, or an essential section it does not
    bad_folder, // a level that is not an 8.3 name, a device, "..", a drive, a path too long
    bad_index,  // a record's folder past the folders
};

// Checks the whole table (at most folder_table_max_size bytes, which its callers see to) before
// anything is created from it.
FolderTableCheck folder_table_open(const u8* bytes, u32 length, FolderTable* table);

// The folder of record `record` (below record_count): "" for the destination itself.
const char* folder_table_record_folder(const FolderTable& table, u16 record);
bool folder_table_record_executable(const FolderTable& table, u16 record);
// Folder `folder`, 1 to folder_count.
const char* folder_table_folder(const FolderTable& table, u16 folder);

// The section of tag `tag` (four characters): its bytes and length, or false where the table has
// none.
bool folder_table_section(const FolderTable& table, const char* tag, const u8** bytes, u32* length);

// Whether a record's name field is the table's name.
bool is_folder_table_name(const char* name);
// Whether a record's name is one bit from the table's name: names carry no check value, so the
// table's record with one bit flipped would pass for a file, and every file would go to the
// top. Such a record is damage.
bool near_folder_table_name(const char* name);
