#include "pack/payload_writer.h"

#include <algorithm>

namespace pack {

namespace {

void put_text(Bytes& out, const std::string& text, std::size_t width) {
    std::size_t start = out.size();
    out.resize(start + width, 0);
    std::copy_n(text.begin(), std::min(text.size(), width), out.begin() + std::ptrdiff_t(start));
}

void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

} // namespace

Bytes header_bytes(const HeaderFields& header, std::uint32_t total_size) {
    Bytes out;
    put_text(out, header.title_text, 80);
    put_text(out, header.default_dir, 80);
    put_text(out, header.completion_text, 80);
    put_text(out, header.reserved_text, 80);
    put_text(out, header.failure_text, 80);
    put_text(out, header.readme_name, 80);
    put_u16(out, header.overwrite_mode);
    out.insert(out.end(), header.intro_screen.begin(), header.intro_screen.end());
    put_text(out, header.closing_text, 2000);
    put_u32(out, total_size);
    return out;
}

Bytes payload_bytes(const HeaderFields& header, const std::vector<EntryFields>& entries) {
    std::uint32_t total = 0;
    for (const EntryFields& entry : entries) total += entry.uncompressed_size;
    Bytes out;
    const std::string marker = "$$$V_START$$$";
    out.insert(out.end(), marker.begin(), marker.end());
    Bytes head = header_bytes(header, header.total_size.value_or(total));
    out.insert(out.end(), head.begin(), head.end());
    for (const EntryFields& entry : entries) {
        put_text(out, entry.name, 13);
        put_text(out, entry.description, 50);
        put_u32(out, std::uint32_t(entry.stream.size()));
        put_u32(out, entry.uncompressed_size);
        put_u16(out, entry.crc);
        put_u16(out, entry.file_date);
        put_u16(out, entry.file_time);
        put_u32(out, entry.size_prefix.value_or(entry.uncompressed_size));
        out.insert(out.end(), entry.stream.begin(), entry.stream.end());
    }
    put_text(out, "$$$V_END$$$", 77);
    return out;
}

Bytes installer_bytes(const Bytes& stub, const Bytes& payload) {
    Bytes out = stub;
    if (out.size() < min_stub_size) out.resize(min_stub_size, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace pack
