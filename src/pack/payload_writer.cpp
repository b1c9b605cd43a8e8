#include "pack/payload_writer.h"

#include <algorithm>
#include <memory>

#include "payload/crc64.h"
#include "payload/layout.h"

namespace pack {

namespace {

// A text cut to its field's width and zero-filled behind it, so the bytes behind its NUL are
// zeros; a text as wide as its field goes out without a NUL, as given.
template <std::size_t width> void set_text(char (&field)[width], const std::string& text) {
    std::fill_n(field, width, '\0');
    std::copy_n(text.begin(), std::min(text.size(), width), field);
}

void append(Bytes& out, const u8* bytes, std::size_t count) {
    out.insert(out.end(), bytes, bytes + count);
}

} // namespace

Bytes header_bytes(const HeaderFields& header, std::uint32_t total_size) {
    // make_unique value-initialises the struct, so no field starts with leftover memory.
    auto fields = std::make_unique<PayloadHeader>();
    set_text(fields->title_text, header.title_text);
    set_text(fields->default_dir, header.default_dir);
    set_text(fields->completion_text, header.completion_text);
    set_text(fields->reserved_text, header.reserved_text);
    set_text(fields->failure_text, header.failure_text);
    set_text(fields->readme_name, header.readme_name);
    fields->overwrite_mode = header.overwrite_mode;
    std::copy(header.intro_screen.begin(), header.intro_screen.end(), fields->intro_screen);
    set_text(fields->closing_text, header.closing_text);
    fields->total_size = total_size;
    Bytes out(payload_header_size);
    payload_header_write(*fields, out.data());
    return out;
}

Bytes payload_start_bytes(const HeaderFields& header, std::uint32_t total_size) {
    Bytes out;
    // One byte more than the marker is set aside for start_marker_make, but only marker_length
    // bytes go out.
    char marker[marker_length + 1];
    start_marker_make(marker);
    append(out, reinterpret_cast<const u8*>(marker), marker_length);
    // A total that the header carries wins over the caller's, even when it is 0 or differs.
    Bytes head = header_bytes(header, header.total_size.value_or(total_size));
    out.insert(out.end(), head.begin(), head.end());
    return out;
}

// The result ends with the size prefix, so the stream must follow it directly. compressed_size is
// a parameter, so a record can be made without the stream at hand.
Bytes entry_record_bytes(const EntryRecord& entry, std::uint32_t compressed_size) {
    ::EntryRecord record{};
    set_text(record.name, entry.name);
    set_text(record.description, entry.description);
    record.compressed_size = compressed_size;
    record.uncompressed_size = entry.uncompressed_size;
    record.crc = entry.crc;
    record.file_date = entry.file_date;
    record.file_time = entry.file_time;
    Bytes out(entry_record_size + stream_size_prefix);
    entry_record_write(record, out.data());
    write_u32_le(out.data() + entry_record_size,
                 entry.size_prefix.value_or(entry.uncompressed_size));
    return out;
}

Bytes end_record_bytes() {
    Bytes out(entry_record_size);
    end_record_write(out.data());
    return out;
}

Bytes payload_bytes(const HeaderFields& header, const std::vector<EntryRecord>& entries) {
    // Counts unpacked sizes: files of 1000 and 500 bytes give 1500, however short their streams
    // are.
    std::uint32_t total = 0;
    for (const EntryRecord& entry : entries) total += entry.uncompressed_size;
    Bytes out = payload_start_bytes(header, total);
    for (const EntryRecord& entry : entries) {
        // The size passed is the stream's alone, without the prefix in front of it.
        Bytes record = entry_record_bytes(entry, std::uint32_t(entry.stream.size()));
        out.insert(out.end(), record.begin(), record.end());
        out.insert(out.end(), entry.stream.begin(), entry.stream.end());
    }
    Bytes end = end_record_bytes();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

Bytes installer_bytes(const Bytes& stub, const Bytes& payload) {
    Bytes out = stub;
    // A longer stub stays as it is, so the payload starts at min_stub_size or at the stub's end,
    // whichever is later.
    if (out.size() < min_stub_size) out.resize(min_stub_size, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes file_check_bytes(std::uint64_t checksum, std::uint64_t covered) {
    Bytes out(file_check_size);
    file_check_write(out.data(), checksum, covered);
    return out;
}

void append_file_check(Bytes& installer) {
    Crc64Tables tables;
    crc64_fill_tables(&tables);
    std::uint64_t crc = 0;
    // The CRC takes at most 4 GiB - 1 a call.
    for (std::size_t at = 0; at < installer.size();) {
        std::size_t piece = std::min<std::size_t>(installer.size() - at, std::size_t(1) << 30);
        crc = crc64_update(&tables, crc, installer.data() + at, std::uint32_t(piece));
        at += piece;
    }
    Bytes check = file_check_bytes(crc, installer.size());
    installer.insert(installer.end(), check.begin(), check.end());
}

} // namespace pack
