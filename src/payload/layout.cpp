#include "payload/layout.h"

#include "platform/text.h"

namespace {

// The image holds the marker with a placeholder at index 3; only a working copy made at run
// time holds the real marker, so the installer's own image never matches its search.
const char start_marker_template[] = "$$$__START$$$";
const char end_record_name[] = "$$$V_END$$$";
const char file_check_magic[] = "$V_CRC64";
static_assert(sizeof file_check_magic == file_check_field::magic.width + 1);
static_assert(sizeof start_marker_template == marker_length + 1);
static_assert(sizeof end_record_name <= record_field::name.width);

// Copies a fixed-width text field and ends it within its width whatever the file holds.
void read_text_field(char* field, const u8* at, u32 width) {
    for (u32 i = 0; i < width; ++i) field[i] = char(at[i]);
    field[width - 1] = '\0';
}

void write_text_field(const char* field, u8* at, u32 width) {
    for (u32 i = 0; i < width; ++i) at[i] = u8(field[i]);
}

} // namespace

u16 read_u16_le(const u8* at) {
    return u16(at[0] | at[1] << 8);
}

u32 read_u32_le(const u8* at) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return u32(at[0]) | u32(at[1]) << 8 | u32(at[2]) << 16 | u32(at[3]) << 24;
}

u64 read_u64_le(const u8* at) {
    return u64(read_u32_le(at)) | u64(read_u32_le(at + 4)) << 32;
}

void write_u16_le(u8* at, u16 value) {
    at[0] = u8(value);
    at[1] = u8(value >> 8);
}

void write_u32_le(u8* at, u32 value) {
    // Lowest byte first: 0x12345678 goes out as 78 56 34 12.
    for (u32 i = 0; i < 4; ++i) at[i] = u8(value >> (8 * i));
}

void write_u64_le(u8* at, u64 value) {
    write_u32_le(at, u32(value));
    write_u32_le(at + 4, u32(value >> 32));
}

void payload_header_parse(const u8* bytes, PayloadHeader* header) {
    using namespace header_field;
    read_text_field(header->title_text, bytes + title_text.offset, title_text.width);
    read_text_field(header->default_dir, bytes + default_dir.offset, default_dir.width);
    read_text_field(header->completion_text, bytes + completion_text.offset, completion_text.width);
    read_text_field(header->reserved_text, bytes + reserved_text.offset, reserved_text.width);
    read_text_field(header->failure_text, bytes + failure_text.offset, failure_text.width);
    read_text_field(header->readme_name, bytes + readme_name.offset, readme_name.width);
    header->overwrite_mode = read_u16_le(bytes + overwrite_mode.offset);
    for (u32 i = 0; i < intro_screen.width; ++i)
        header->intro_screen[i] = bytes[intro_screen.offset + i];
    read_text_field(header->closing_text, bytes + closing_text.offset, closing_text.width);
    header->total_size = read_u32_le(bytes + total_size.offset);
}

void payload_header_write(const PayloadHeader& header, u8* bytes) {
    using namespace header_field;
    write_text_field(header.title_text, bytes + title_text.offset, title_text.width);
    write_text_field(header.default_dir, bytes + default_dir.offset, default_dir.width);
    write_text_field(header.completion_text, bytes + completion_text.offset, completion_text.width);
    write_text_field(header.reserved_text, bytes + reserved_text.offset, reserved_text.width);
    write_text_field(header.failure_text, bytes + failure_text.offset, failure_text.width);
    write_text_field(header.readme_name, bytes + readme_name.offset, readme_name.width);
    write_u16_le(bytes + overwrite_mode.offset, header.overwrite_mode);
    for (u32 i = 0; i < intro_screen.width; ++i)
        bytes[intro_screen.offset + i] = header.intro_screen[i];
    write_text_field(header.closing_text, bytes + closing_text.offset, closing_text.width);
    write_u32_le(bytes + total_size.offset, header.total_size);
}

void entry_record_parse(const u8* bytes, EntryRecord* entry) {
    using namespace record_field;
    read_text_field(entry->name, bytes + name.offset, name.width);
    read_text_field(entry->description, bytes + description.offset, description.width);
    entry->compressed_size = read_u32_le(bytes + compressed_size.offset);
    entry->uncompressed_size = read_u32_le(bytes + uncompressed_size.offset);
    entry->crc = read_u16_le(bytes + crc.offset);
    entry->file_date = read_u16_le(bytes + file_date.offset);
    entry->file_time = read_u16_le(bytes + file_time.offset);
}

void entry_record_write(const EntryRecord& entry, u8* bytes) {
    using namespace record_field;
    write_text_field(entry.name, bytes + name.offset, name.width);
    write_text_field(entry.description, bytes + description.offset, description.width);
    write_u32_le(bytes + compressed_size.offset, entry.compressed_size);
    write_u32_le(bytes + uncompressed_size.offset, entry.uncompressed_size);
    write_u16_le(bytes + crc.offset, entry.crc);
    write_u16_le(bytes + file_date.offset, entry.file_date);
    write_u16_le(bytes + file_time.offset, entry.file_time);
}

// Looks at the raw bytes, so payload_read_record can ask before it parses and leave its entry
// untouched at the end. The NUL is compared too, so a longer name that begins the same way counts
// as a file.
bool is_end_record_name(const u8* name) {
    for (u32 i = 0; i < sizeof end_record_name; ++i)
        if (name[i] != u8(end_record_name[i])) return false;
    return true;
}

void end_record_write(u8* bytes) {
    // Bytes 0 to 11 take the name and its NUL, bytes 12 to 76 become zero.
    for (u32 i = 0; i < entry_record_size; ++i)
        bytes[i] = i < sizeof end_record_name ? u8(end_record_name[i]) : 0;
}

// Taking the array by reference lets the compiler insist on its exact size, so the loop copies all
// 14 bytes, the NUL among them.
void start_marker_make(char (&marker)[marker_length + 1]) {
    for (u32 i = 0; i < sizeof marker; ++i) marker[i] = start_marker_template[i];
    // Through a volatile store, so the compiler cannot fold the finished marker into the image.
    *static_cast<volatile char*>(&marker[3]) = 'V';
}

u16 find_marker(const char* marker, const u8* window, u16 length) {
    u32 marker_chars = text_length(marker);
    if (marker_chars == 0 || length < marker_chars) return 0;
    for (u32 i = 0; i + marker_chars <= length; ++i) {
        u32 matched = 0;
        while (matched < marker_chars && window[i + matched] == u8(marker[matched])) ++matched;
        if (matched == marker_chars) return u16(i);
    }
    return 0;
}

void file_check_write(u8* bytes, u64 checksum, u64 covered) {
    using namespace file_check_field;
    for (u32 i = 0; i < magic.width; ++i) bytes[magic.offset + i] = u8(file_check_magic[i]);
    write_u64_le(bytes + file_check_field::checksum.offset, checksum);
    write_u64_le(bytes + file_check_field::covered.offset, covered);
}

FileEnd judge_file_end(const u8* tail, u32 length, u64 size, u64 checksum) {
    using namespace file_check_field;
    if (length >= file_check_size) {
        const u8* record = tail + length - file_check_size;
        bool magic_seen = true;
        for (u32 i = 0; i < magic.width; ++i)
            if (record[magic.offset + i] != u8(file_check_magic[i])) magic_seen = false;
        bool length_seen =
            read_u64_le(record + file_check_field::covered.offset) == size - file_check_size;
        if (magic_seen && length_seen &&
            read_u64_le(record + file_check_field::checksum.offset) == checksum)
            return FileEnd::good;
        if (magic_seen || length_seen) return FileEnd::damaged;
    }
    if (length >= entry_record_size && is_end_record_name(tail + length - entry_record_size))
        return FileEnd::unchecked;
    return FileEnd::incomplete;
}
