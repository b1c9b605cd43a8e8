#include "pack/installer_reader.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/extract.h"
#include "pack/names.h"
#include "payload/payload.h"

// The packing tool decodes without a screen: extraction's progress reports go nowhere.
void show_progress(u32) {}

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

Bytes decode_entry(const std::string& installer_path, const EntryRecord& entry) {
    if (!decoder_alloc()) throw std::runtime_error("not enough memory to decode");
    PayloadStream stream{file_open_program(installer_path.c_str())};
    if (stream.file == no_file) throw std::runtime_error("cannot open " + installer_path);
    Bytes out;
    bool ok = file_seek_start(stream.file, u32(entry.stream_offset + 4));
    if (ok) {
        set_bit_source(&stream, entry.compressed_size);
        decoder_reset();
        out.reserve(entry.uncompressed_size);
        for (u32 left = entry.uncompressed_size; left > 0 && ok;) {
            u32 n = left > ring_size ? ring_size : left;
            ok = decode_chunk(n, ring_buffer) && !bit_source_ended();
            out.insert(out.end(), ring_buffer, ring_buffer + n);
            left -= n;
        }
    }
    file_close(stream.file);
    if (!ok) throw std::runtime_error(printable(entry.name) + " is damaged");
    if (crc16_update(0, out.data(), u32(out.size())) != entry.crc)
        throw std::runtime_error(printable(entry.name) + " is damaged: its CRC-16 differs");
    return out;
}

} // namespace pack
