// The installation payload appended behind the program's own image: start marker, header,
// then record, size and compressed stream for every file, then an end record.
#pragma once

#include "platform/platform.h"

// The marker must begin inside this window of the program file: offsets 15001 to 74987.
constexpr u32 marker_window_offset = 15000;
constexpr u16 marker_window_length = 60000;
constexpr u32 marker_length = 13;
constexpr u32 payload_header_size = 6486;
constexpr u32 entry_record_size = 77;
constexpr u32 intro_screen_size = 4000;
constexpr u32 closing_text_size = 2000;

struct PayloadStream {
    FileHandle file;
};

// The header as read from the file. Every text field is NUL-terminated within its width.
struct PayloadHeader {
    char title_text[80];
    char default_dir[80];
    char completion_text[80];
    char reserved_text[80];
    char failure_text[80];
    char readme_name[80];
    u16 overwrite_mode;
    u8 intro_screen[intro_screen_size];
    char closing_text[closing_text_size];
    u32 total_size;
};

struct EntryRecord {
    char name[13];
    char description[50];
    u32 compressed_size;
    u32 uncompressed_size;
    u16 crc;
    u16 file_date;
    u16 file_time;
};

// Opens the program's own file, finds the start marker and leaves the stream at the header's
// first byte. False, with the file closed, when there is no payload.
bool payload_open(const char* program_path, PayloadStream* stream);

// Index in `window` of the first occurrence of the marker's characters (its NUL not compared),
// or 0 when there is none; a match at index 0 also counts as none.
u16 find_marker(const char* marker, const u8* window, u16 length);

// One read of the header. False when the file ends inside it.
bool payload_read_header(PayloadStream* stream, PayloadHeader* header);

enum class RecordRead { entry, end, incomplete };
// One read of a 77-byte record: a file's entry, the end record, or a file that ends inside it.
RecordRead payload_read_record(PayloadStream* stream, EntryRecord* entry);

// Whether a record's name field is the end record's name: the 12 bytes "$$$V_END$$$" and NUL.
bool is_end_record_name(const u8* name);
