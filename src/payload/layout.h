// The payload's bytes as they lie in the program file: start marker, a 6486-byte header, then a
// 77-byte record, a 4-byte size and the compressed stream for every file, then an end record,
// and last the trailing record that checks the whole file (absent in payloads made before it).
// Integers are little-endian and nothing is aligned. The installer, the packing tool's reader and
// its writer all go through this one description; it needs no library, so the installer can too.
#pragma once

#include "platform/types.h"

// The marker must begin inside this window of the program file: offsets 15001 to 74987.
constexpr u32 marker_window_offset = 15000;
constexpr u16 marker_window_length = 60000;
constexpr u32 marker_length = 13;

// Where a field lies inside its header or record.
struct FieldSpan {
    u32 offset;
    u32 width;
};

constexpr u32 span_end(FieldSpan field) {
    return field.offset + field.width;
}

namespace header_field {
constexpr FieldSpan title_text{0, 80};
constexpr FieldSpan default_dir{80, 80};
constexpr FieldSpan completion_text{160, 80};
constexpr FieldSpan reserved_text{240, 80};
constexpr FieldSpan failure_text{320, 80};
constexpr FieldSpan readme_name{400, 80};
constexpr FieldSpan overwrite_mode{480, 2};
constexpr FieldSpan intro_screen{482, 4000};
constexpr FieldSpan closing_text{4482, 2000};
constexpr FieldSpan total_size{6482, 4};
} // namespace header_field

namespace record_field {
constexpr FieldSpan name{0, 13};
constexpr FieldSpan description{13, 50};
constexpr FieldSpan compressed_size{63, 4};
constexpr FieldSpan uncompressed_size{67, 4};
constexpr FieldSpan crc{71, 2};
constexpr FieldSpan file_date{73, 2};
constexpr FieldSpan file_time{75, 2};
} // namespace record_field

constexpr u32 payload_header_size = 6486;
constexpr u32 entry_record_size = 77;
// The u32 between a record and its stream that repeats the uncompressed size.
constexpr u32 stream_size_prefix = 4;
constexpr u32 intro_screen_size = header_field::intro_screen.width;
constexpr u32 closing_text_size = header_field::closing_text.width;

// The most characters a text field holds: its NUL ends it within its width.
constexpr u32 field_text_limit(FieldSpan field) {
    return field.width - 1;
}

// The destination prompt's field: this many cells, the last of them kept free for the cursor.
// The installer offers "C:" and the default directory in it, which must fit whole.
constexpr u32 destination_field_cells = 58;
constexpr u32 destination_text_limit = destination_field_cells - 1;
constexpr u32 default_dir_limit = destination_text_limit - 2;
static_assert(default_dir_limit <= field_text_limit(header_field::default_dir));

// Each field starts where the one before it ends, and the last ends at the size.
namespace header_field {
static_assert(title_text.offset == 0 && span_end(title_text) == default_dir.offset &&
              span_end(default_dir) == completion_text.offset &&
              span_end(completion_text) == reserved_text.offset &&
              span_end(reserved_text) == failure_text.offset &&
              span_end(failure_text) == readme_name.offset &&
              span_end(readme_name) == overwrite_mode.offset &&
              span_end(overwrite_mode) == intro_screen.offset &&
              span_end(intro_screen) == closing_text.offset &&
              span_end(closing_text) == total_size.offset &&
              span_end(total_size) == payload_header_size);
} // namespace header_field
namespace record_field {
static_assert(name.offset == 0 && span_end(name) == description.offset &&
              span_end(description) == compressed_size.offset &&
              span_end(compressed_size) == uncompressed_size.offset &&
              span_end(uncompressed_size) == crc.offset && span_end(crc) == file_date.offset &&
              span_end(file_date) == file_time.offset && span_end(file_time) == entry_record_size);
} // namespace record_field

// The header's overwrite_mode: what the installer does with a file that is there already. Any
// other value is taken as overwrite_ask.
enum OverwriteMode : u16 { overwrite_never = 0, overwrite_always = 1, overwrite_ask = 2 };

// The header as the installer uses it. Parsed, every text field is NUL-terminated within its
// width; written, each field's bytes go out exactly as they stand.
struct PayloadHeader {
    char title_text[header_field::title_text.width];
    char default_dir[header_field::default_dir.width];
    char completion_text[header_field::completion_text.width];
    char reserved_text[header_field::reserved_text.width];
    char failure_text[header_field::failure_text.width];
    char readme_name[header_field::readme_name.width];
    u16 overwrite_mode;
    u8 intro_screen[intro_screen_size];
    char closing_text[closing_text_size];
    u32 total_size;
};

// One file's record, under the same rule for its texts.
struct EntryRecord {
    char name[record_field::name.width];
    char description[record_field::description.width];
    u32 compressed_size;
    u32 uncompressed_size;
    u16 crc;
    u16 file_date;
    u16 file_time;
};

u16 read_u16_le(const u8* at);
u32 read_u32_le(const u8* at);
u64 read_u64_le(const u8* at);
void write_u16_le(u8* at, u16 value);
void write_u32_le(u8* at, u32 value);
void write_u64_le(u8* at, u64 value);

// `bytes` holds payload_header_size bytes.
void payload_header_parse(const u8* bytes, PayloadHeader* header);
void payload_header_write(const PayloadHeader& header, u8* bytes);

// `bytes` holds entry_record_size bytes.
void entry_record_parse(const u8* bytes, EntryRecord* entry);
void entry_record_write(const EntryRecord& entry, u8* bytes);

// Whether a record's name field is the end record's name: the 12 bytes "$$$V_END$$$" and NUL.
// Nothing else of the end record carries meaning.
bool is_end_record_name(const u8* name);
// The end record as a packer writes it: its name, and zeros in every other byte.
void end_record_write(u8* bytes);

// The start marker "$$$V_START$$$" with a NUL behind it. It is made at run time from a
// template, so a program that looks for it never holds it in its own image.
void start_marker_make(char (&marker)[marker_length + 1]);
// Index in `window` of the first occurrence of the marker's characters (its NUL not compared),
// or 0 when there is none; a match at index 0 also counts as none.
u16 find_marker(const char* marker, const u8* window, u16 length);

// The trailing record, behind the end record, where readers of the base format never look: the
// CRC-64/XZ (payload/crc64.h) of every byte in front of it, stub and padding included, and how
// many bytes that is, which is also the record's own offset: the file's size less the record.
namespace file_check_field {
constexpr FieldSpan magic{0, 8}; // "$V_CRC64"
constexpr FieldSpan checksum{8, 8};
constexpr FieldSpan covered{16, 8};
} // namespace file_check_field
constexpr u32 file_check_size = 24;
namespace file_check_field {
static_assert(magic.offset == 0 && span_end(magic) == checksum.offset &&
              span_end(checksum) == covered.offset && span_end(covered) == file_check_size);
} // namespace file_check_field

// The last bytes of a file that tell how it ends: the trailing record, or the end record of a
// payload made before there was one.
constexpr u32 file_end_span = entry_record_size + file_check_size;

void file_check_write(u8* bytes, u64 checksum, u64 covered);

enum class FileEnd : u8 {
    good,       // the trailing record's checksum is the file's
    unchecked,  // a payload made before the record: its end record ends the file
    damaged,    // a trailing record that disagrees with the file
    incomplete, // neither record ends the file: it was cut short
};
// Judges a file of `size` bytes by its last `length` bytes at `tail` (all of them when the file
// is shorter than file_end_span, else the last file_end_span) and the CRC-64 of all its bytes
// but the last file_check_size. A record is known by its magic or by its length, either one, so
// that one byte changed in it is damage, not a cut.
FileEnd judge_file_end(const u8* tail, u32 length, u64 size, u64 checksum);
