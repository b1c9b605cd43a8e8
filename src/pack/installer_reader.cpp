#include "pack/installer_reader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/extract.h"
#include "payload/payload.h"
#include "platform/cp437.h"

// The packing tool decodes without a screen: extraction's progress reports go nowhere.
void show_progress(u32) {}

namespace pack {

namespace {

std::uint32_t u16_at(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at] | b[at + 1] << 8);
}
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return u16_at(b, at) | u16_at(b, at + 2) << 16;
}

std::string text_at(const Bytes& b, std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && b[at + i] != 0; ++i) text += char(b[at + i]);
    return text;
}

} // namespace

InstallerContents read_installer(const Bytes& file) {
    InstallerContents contents;
    if (file.size() <= marker_window_offset)
        throw std::runtime_error("no installation payload found");
    std::size_t window =
        std::min<std::size_t>(marker_window_length, file.size() - marker_window_offset);
    char marker[] = "$$$V_START$$$";
    u16 at = find_marker(marker, file.data() + marker_window_offset, u16(window));
    if (at == 0) throw std::runtime_error("no installation payload found");
    contents.marker_offset = marker_window_offset + at;
    std::size_t pos = contents.marker_offset + marker_length;
    if (file.size() - pos < payload_header_size)
        throw std::runtime_error("the payload header is cut short");
    HeaderFields& h = contents.header;
    h.title_text = text_at(file, pos, 80);
    h.default_dir = text_at(file, pos + 80, 80);
    h.completion_text = text_at(file, pos + 160, 80);
    h.reserved_text = text_at(file, pos + 240, 80);
    h.failure_text = text_at(file, pos + 320, 80);
    h.readme_name = text_at(file, pos + 400, 80);
    h.overwrite_mode = std::uint16_t(u16_at(file, pos + 480));
    std::copy_n(file.begin() + std::ptrdiff_t(pos + 482), 4000, h.intro_screen.begin());
    h.closing_text = text_at(file, pos + 4482, 2000);
    contents.total_size = u32_at(file, pos + 6482);
    h.total_size = contents.total_size;
    pos += payload_header_size;
    for (;;) {
        if (file.size() - pos < entry_record_size)
            throw std::runtime_error("the payload ends inside a record");
        if (is_end_record_name(file.data() + pos)) break;
        InstallerEntry entry;
        entry.name = text_at(file, pos, 13);
        entry.description = text_at(file, pos + 13, 50);
        entry.compressed_size = u32_at(file, pos + 63);
        entry.uncompressed_size = u32_at(file, pos + 67);
        entry.crc = std::uint16_t(u16_at(file, pos + 71));
        entry.file_date = std::uint16_t(u16_at(file, pos + 73));
        entry.file_time = std::uint16_t(u16_at(file, pos + 75));
        entry.stream_offset = pos + entry_record_size;
        if (file.size() - entry.stream_offset < 4 ||
            file.size() - entry.stream_offset - 4 < entry.compressed_size)
            throw std::runtime_error("the payload ends inside the stream of " +
                                     printable(entry.name));
        pos = entry.stream_offset + 4 + entry.compressed_size;
        contents.entries.push_back(entry);
    }
    return contents;
}

Bytes decode_entry(const std::string& installer_path, const InstallerEntry& entry) {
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

std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        u8 byte = u8(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
            continue;
        }
        char utf8[3];
        out.append(utf8, cp437_to_utf8(byte, utf8));
    }
    return out;
}

std::string dos_upper(std::string text) {
    for (char& c : text) c = char(std::toupper(u8(c)));
    return text;
}

bool plain_dos_name(const std::string& name) {
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 ||
        (dot != std::string::npos && (extension.empty() || extension.size() > 3)))
        return false;
    for (char c : base + extension)
        if (u8(c) < 0x20 || std::string(" \"*+,./:;<=>?[\\]|").find(c) != std::string::npos)
            return false;
    return true;
}

} // namespace pack
