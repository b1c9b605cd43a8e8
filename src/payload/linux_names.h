// A Linux tree as it was packed: each record's Linux name, kind, permission bits and exact date,
// every folder's too, and the symbolic links. It travels as a record of its own, the one right
// behind the folder table, named linux_names_record_name, its -lh5- stream checked by its CRC-16
// like any file's. The folder table counts it among its records (in the destination itself) and
// carries a section "lnam" that says it is there; the records behind it keep 8.3 aliases in
// their base records and in the table's folders, which is what a DOS installer and any reader of
// the base format install. The table is no part of the folder table, which is one DOS memory
// block of at most 60,000 bytes: the Linux names of a tree of thousands of files need more, and
// a DOS installer, which never needs them, can pass over their record without reading it.
//
// Its bytes (integers little-endian):
//   0   4      "VLNX"
//   4   2      version: 1. A reader refuses any other.
//   6   4      F, the number of folders
//   10  4      R, the number of files: the records behind this one, in their order
//   14  4      L, the number of symbolic links
//   18  ..     F folder entries, each after its parent; then R file entries; then L links
// Each entry:
//   0   1      kind: 0 file, 1 folder, 2 symbolic link (the kind its place says)
//   1   2      permission bits, at most 0777: no setuid, setgid or sticky bit
//   3   8      modification time in seconds since 1970-01-01 00:00:00 UTC, signed
//   11  4      nanoseconds, below 1,000,000,000
//   15  2      P, the path's length, 1 to 4,095
//   17  P      the path in the destination: levels of 1 to 255 bytes joined by single '/', none
//              "." or "..", no NUL; UTF-8 as packed, though a reader takes it as bytes
//   ..  2, T   a link's target: its length T, 1 to 4,095, and its bytes, no NUL; not absolute,
//              its ".." levels only in front and no more of them than the link's own folder is
//              deep, so it cannot lead out of the destination, whatever the links it passes
// No two entries have the same path (byte for byte: names that differ in case are two), and the
// folder of every entry is a folder entry: nothing is made beneath a link or a file.
#pragma once

#include "platform/types.h"

extern const char linux_names_record_name[];
// The folder table's section that says the record is there. It holds the text that a reader
// of the 8.3 names shows below its last screen to name the links it leaves out: code page 437,
// lines ended by CR LF, the first linux_names_links_shown links and how many more, ended by a
// NUL (the NUL alone where there are none).
extern const char linux_names_section[];
constexpr u32 linux_names_links_shown = 8;

constexpr u16 linux_names_version = 1;
constexpr u32 linux_names_header_size = 18;
constexpr u32 linux_entry_fixed_size = 17;
constexpr u32 linux_path_limit = 4095;
constexpr u32 linux_level_limit = 255;
constexpr u16 linux_mode_limit = 0777;
// The table is held whole while it is checked and installed.
constexpr u32 linux_names_max_size = 16u << 20;

enum LinuxKind : u8 { linux_file = 0, linux_folder = 1, linux_link = 2 };

// One entry as read; `path` and `target` point into the table and are not NUL-ended.
struct LinuxEntry {
    u8 kind;
    u16 mode;
    u32 seconds_low; // the time's low and high 32 bits: the DOS build does no 64-bit arithmetic
    i32 seconds_high;
    u32 nanoseconds;
    const char* path;
    u32 path_length;
    const char* target;
    u32 target_length;
};

struct LinuxNames {
    const u8* bytes;
    u32 length;
    u32 folder_count;
    u32 file_count;
    u32 link_count;
};

enum class LinuxNamesCheck {
    ok,
    damaged,   // cut short, a wrong magic, bytes behind the last entry, a kind out of place
    version,   // a version this reader does not know
    count,     // R is not the number of records behind the table
    bad_name,  // a path or target that breaks the rules above, or a mode with other bits
    duplicate, // two entries of one path
    no_folder, // an entry whose folder is no folder entry listed before it
    memory,    // the check's own index could not be had
};

// Checks the whole table before anything is made from it. `records` is the number of records
// behind it. The check's index of paths comes from mem_alloc_large and is given back.
LinuxNamesCheck linux_names_open(const u8* bytes, u32 length, u32 records, LinuxNames* names);

// The entry at `at` (the first at linux_names_header_size), read into `entry`; returns where the
// next begins. Only for a table that passed linux_names_open.
u32 linux_names_entry(const LinuxNames& names, u32 at, LinuxEntry* entry);

// A path level by level: whether it is one that the rules above allow.
bool linux_path_valid(const char* path, u32 length);
// A link's target from a link at `link_path` (a valid path): whether it stays inside.
bool linux_target_valid(const char* link_path, u32 link_length, const char* target, u32 length);
