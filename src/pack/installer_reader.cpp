#include "pack/installer_reader.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "decompress/decode_stream.h"
#include "pack/folders.h"
#include "pack/names.h"
#include "payload/folder_table.h"
#include "payload/payload.h"

namespace pack {

InstallerContents read_installer(const Bytes& file) {
    InstallerContents contents;
    if (file.size() <= marker_window_offset)
        throw std::runtime_error("no installation payload found");
    std::size_t window =
        std::min<std::size_t>(marker_window_length, file.size() - marker_window_offset);
    char marker[marker_length + 1];
    start_marker_make(marker);
    u16 at = find_marker(marker, file.data() + marker_window_offset, u16(window));
    if (at == 0) throw std::runtime_error("no installation payload found");
    contents.marker_offset = marker_window_offset + at;
    std::size_t pos = contents.marker_offset + marker_length;
    if (file.size() - pos < payload_header_size)
        throw std::runtime_error("the payload header is cut short");
    auto header = std::make_unique<PayloadHeader>();
    payload_header_parse(file.data() + pos, header.get());
    HeaderFields& h = contents.header;
    h.title_text = header->title_text;
    h.default_dir = header->default_dir;
    h.completion_text = header->completion_text;
    h.reserved_text = header->reserved_text;
    h.failure_text = header->failure_text;
    h.readme_name = header->readme_name;
    h.overwrite_mode = header->overwrite_mode;
    std::copy_n(header->intro_screen, intro_screen_size, h.intro_screen.begin());
    h.closing_text = header->closing_text;
    contents.total_size = header->total_size;
    h.total_size = contents.total_size;
    pos += payload_header_size;
    for (;;) {
        if (file.size() - pos < entry_record_size)
            throw std::runtime_error("the payload ends inside a record");
        if (is_end_record_name(file.data() + pos)) break;
        ::EntryRecord record;
        entry_record_parse(file.data() + pos, &record);
        EntryRecord entry;
        entry.name = record.name;
        entry.description = record.description;
        entry.compressed_size = record.compressed_size;
        entry.uncompressed_size = record.uncompressed_size;
        entry.crc = record.crc;
        entry.file_date = record.file_date;
        entry.file_time = record.file_time;
        entry.stream_offset = pos + entry_record_size;
        if (file.size() - entry.stream_offset < stream_size_prefix ||
            file.size() - entry.stream_offset - stream_size_prefix < entry.compressed_size)
            throw std::runtime_error("the payload ends inside the stream of " +
                                     printable(entry.name));
        pos = entry.stream_offset + stream_size_prefix + entry.compressed_size;
        contents.entries.push_back(entry);
    }
    return contents;
}

namespace {

// The sink of decode_entry: called from the decoder, which has no unwinding, so what the
// packing tool's sink throws is kept and the chunk refused, then thrown again once the decoder
// has returned.
struct SinkContext {
    const ChunkSink* take;
    u32 taken = 0; // bytes handed on
    std::exception_ptr error;
};

bool hand_on(void* context, const u8* bytes, u32 count) {
    auto* sink = static_cast<SinkContext*>(context);
    try {
        (*sink->take)(bytes, count);
        sink->taken += count;
        return true;
    } catch (...) {
        sink->error = std::current_exception();
        return false;
    }
}

} // namespace

void decode_entry(const Bytes& installer, const EntryRecord& entry, const ChunkSink& take) {
    if (!decoder_alloc()) throw std::runtime_error("not enough memory to decode");
    // read_installer has seen the size prefix and the stream inside the file.
    const std::string name = printable(entry.name);
    const u8* prefix = installer.data() + entry.stream_offset;
    // The installer refuses a file whose size prefix is not its record's size, so it is damaged
    // here as well.
    if ((u32(prefix[0]) | u32(prefix[1]) << 8 | u32(prefix[2]) << 16 | u32(prefix[3]) << 24) !=
        entry.uncompressed_size)
        throw std::runtime_error(name + " is damaged: its stream's size is not its record's");
    MemoryBytes stream{prefix + stream_size_prefix, entry.compressed_size, 0};
    SinkContext sink{&take, 0, nullptr};
    i16 result = decode_stream(memory_source(&stream), entry.compressed_size,
                               entry.uncompressed_size, entry.crc, ByteSink{hand_on, &sink});
    if (sink.error) std::rethrow_exception(sink.error);
    // Every byte decoded, so the stream is whole and only the check value disagrees.
    if (result == extract_damaged && sink.taken == entry.uncompressed_size)
        throw std::runtime_error(name + " is damaged: its CRC-16 differs");
    if (result != extract_ok) throw std::runtime_error(name + " is damaged");
}

InstallerContents read_installer_with_folders(const Bytes& file) {
    InstallerContents contents = read_installer(file);
    if (contents.entries.empty() || contents.entries[0].name != folder_table_name) return contents;
    Bytes table;
    decode_entry(file, contents.entries[0], [&](const std::uint8_t* bytes, std::size_t count) {
        table.insert(table.end(), bytes, bytes + count);
    });
    contents.entries.erase(contents.entries.begin());
    contents.folders = apply_folder_table(table, contents.entries);
    contents.has_folder_table = true;
    return contents;
}

} // namespace pack
