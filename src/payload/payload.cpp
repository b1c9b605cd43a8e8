#include "payload/payload.h"

#include "payload/crc64.h"

bool payload_open(const char* program_path, PayloadStream* stream) {
    char marker[marker_length + 1];
    start_marker_make(marker);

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
    payload_header_parse(at, header);
    mem_free(at);
    return true;
}

RecordRead payload_read_record(PayloadStream* stream, EntryRecord* entry) {
    u8 record[entry_record_size];
    if (file_read(stream->file, record, entry_record_size) != i32(entry_record_size))
        return RecordRead::incomplete;
    if (is_end_record_name(record)) return RecordRead::end;
    entry_record_parse(record, entry);
    return RecordRead::entry;
}

FileEnd payload_check_file(PayloadStream* stream) {
    // One block for the table, the bytes held back and the reads: the last file_end_span bytes
    // read so far wait in front of the next read, as they may be the records that end the file.
    // Reads as large as a block allows: each costs a system call on POSIX.
    constexpr u32 read_size = 57344;
    static_assert(sizeof(Crc64Tables) + file_end_span + read_size <= marker_window_length,
                  "no larger than the largest block the installer takes");
    auto* tables =
        static_cast<Crc64Tables*>(mem_alloc(sizeof(Crc64Tables) + file_end_span + read_size));
    if (tables == nullptr) platform_fatal("not enough memory to read the installation");
    crc64_fill_tables(tables);
    u8* held = reinterpret_cast<u8*>(tables + 1);
    FileHandle file = stream->file;
    u32 resume = 0;
    bool readable = file_position(file, &resume) && file_seek_start(file, 0);
    u64 size = 0;
    u64 crc = 0;
    u32 kept = 0;
    while (readable) {
        i32 got = file_read(file, held + kept, read_size);
        if (got < 0) readable = false;
        if (got <= 0) break;
        size += u32(got);
        kept += u32(got);
        if (kept <= file_end_span) continue;
        u32 done = kept - file_end_span;
        crc = crc64_update(tables, crc, held, done);
        for (u32 i = 0; i < file_end_span; ++i) held[i] = held[done + i]; // forward, done >= 1
        kept = file_end_span;
    }
    if (kept >= file_check_size) crc = crc64_update(tables, crc, held, kept - file_check_size);
    FileEnd verdict = readable ? judge_file_end(held, kept, size, crc) : FileEnd::incomplete;
    mem_free(tables);
    if (!file_seek_start(file, resume)) verdict = FileEnd::incomplete;
    return verdict;
}
