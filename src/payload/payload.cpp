#include "payload/payload.h"

namespace {

// The image holds the marker with a placeholder at index 3; only a working copy made at run
// time holds the real marker, so the image itself never matches the search.
const char start_marker_template[] = "$$$__START$$$";
const char end_record_name[] = "$$$V_END$$$";

u16 read_u16(const u8* at) {
    return u16(at[0] | at[1] << 8);
}

u32 read_u32(const u8* at) {
    return u32(at[0]) | u32(at[1]) << 8 | u32(at[2]) << 16 | u32(at[3]) << 24;
}

// Copies a fixed-width text field and ends it within its width whatever the file holds.
void read_text(char* field, const u8* at, u32 width) {
    for (u32 i = 0; i < width; ++i) field[i] = char(at[i]);
    field[width - 1] = '\0';
}

} // namespace

u16 find_marker(const char* marker, const u8* window, u16 length) {
    u32 marker_chars = 0;
    while (marker[marker_chars] != '\0') ++marker_chars;
    if (marker_chars == 0 || length < marker_chars) return 0;
    for (u32 i = 0; i + marker_chars <= length; ++i) {
        u32 matched = 0;
        while (matched < marker_chars && window[i + matched] == u8(marker[matched])) ++matched;
        if (matched == marker_chars) return u16(i);
    }
    return 0;
}

bool payload_open(const char* program_path, PayloadStream* stream) {
    char marker[sizeof start_marker_template];
    for (u32 i = 0; i < sizeof marker; ++i) marker[i] = start_marker_template[i];
    // Through a volatile store, so the compiler cannot fold the finished marker into the image.
    *static_cast<volatile char*>(&marker[3]) = 'V';

    // Without this block the run could not tell whether it carries a payload: ending silently,
    // as without one, would report success for a run that never looked.
    auto* window = static_cast<u8*>(mem_alloc(marker_window_length));
    if (window == nullptr) platform_fatal("not enough memory to look for the installation");
    FileHandle file = file_open_program(program_path);
    if (file == no_file) {
        mem_free(window);
        return false;
    }
    i32 got = -1;
    if (file_seek_start(file, marker_window_offset))
        got = file_read(file, window, marker_window_length);
    u16 at = got > 0 ? find_marker(marker, window, u16(got)) : 0;
    mem_free(window);
    if (at == 0 || !file_seek_start(file, marker_window_offset + at + marker_length)) {
        file_close(file);
        return false;
    }
    stream->file = file;
    return true;
}

bool payload_read_header(PayloadStream* stream, PayloadHeader* header) {
    // A block of its own, given back at once: on DOS the program's segment cannot hold the bytes
    // beside the header they become.
    auto* at = static_cast<u8*>(mem_alloc(payload_header_size));
    if (at == nullptr) platform_fatal("not enough memory to read the installation");
    if (file_read(stream->file, at, payload_header_size) != i32(payload_header_size)) {
        mem_free(at);
        return false;
    }
    read_text(header->title_text, at + 0, 80);
    read_text(header->default_dir, at + 80, 80);
    read_text(header->completion_text, at + 160, 80);
    read_text(header->reserved_text, at + 240, 80);
    read_text(header->failure_text, at + 320, 80);
    read_text(header->readme_name, at + 400, 80);
    header->overwrite_mode = read_u16(at + 480);
    for (u32 i = 0; i < intro_screen_size; ++i) header->intro_screen[i] = at[482 + i];
    read_text(header->closing_text, at + 4482, closing_text_size);
    header->total_size = read_u32(at + 6482);
    mem_free(at);
    return true;
}

bool is_end_record_name(const u8* name) {
    for (u32 i = 0; i < sizeof end_record_name; ++i)
        if (name[i] != u8(end_record_name[i])) return false;
    return true;
}

RecordRead payload_read_record(PayloadStream* stream, EntryRecord* entry) {
    u8 record[entry_record_size];
    if (file_read(stream->file, record, entry_record_size) != i32(entry_record_size))
        return RecordRead::incomplete;
    if (is_end_record_name(record)) return RecordRead::end;
    read_text(entry->name, record + 0, 13);
    read_text(entry->description, record + 13, 50);
    entry->compressed_size = read_u32(record + 63);
    entry->uncompressed_size = read_u32(record + 67);
    entry->crc = read_u16(record + 71);
    entry->file_date = read_u16(record + 73);
    entry->file_time = read_u16(record + 75);
    return RecordRead::entry;
}
