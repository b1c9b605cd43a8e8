// Writes payloads and installers: the stub, zero padding up to the marker window, the start
// marker, the header, each file's record, size and stream, and the end record. Fields are
// written as given, so tests can also build payloads that no careful packer would write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/layout.h"

namespace pack {

using Bytes = std::vector<std::uint8_t>;

// The stub ends where the marker begins, which must be inside the marker window.
constexpr std::size_t min_stub_size = marker_window_offset + 1;
constexpr std::size_t max_stub_size = marker_window_offset + marker_window_length - marker_length;
static_assert(min_stub_size == 15001 && max_stub_size == 74987);

struct HeaderFields {
    std::string title_text;
    std::string default_dir;
    std::string completion_text;
    std::string reserved_text;
    std::string failure_text;
    std::string readme_name;
    std::uint16_t overwrite_mode = 0;
    std::array<std::uint8_t, intro_screen_size> intro_screen{};
    std::string closing_text;
    // The sum of the files' sizes unless given.
    std::optional<std::uint32_t> total_size;
};

// One file's record in the packing tool's terms, as the writer takes it and the reader gives it.
struct EntryRecord {
    std::string name;
    // Where the file goes inside the destination ("" for the destination itself, else DOS names
    // joined by backslashes, such as DATA\SOUND), and whether it is a program. Both travel in the
    // folder table, not in the record.
    std::string folder;
    bool executable = false;
    std::string description;
    // Written: always the size of `stream`. Read: the record's own value.
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t crc = 0;
    std::uint16_t file_date = 0;
    std::uint16_t file_time = 0;
    // Written: the compressed bytes. Read: left empty; the bytes stay in the installer at
    // `stream_offset`.
    Bytes stream;
    // Written: the size that precedes the stream, the record's uncompressed size unless given.
    std::optional<std::uint32_t> size_prefix;
    // Read: where the 4-byte size in front of the stream lies in the installer.
    std::size_t stream_offset = 0;
};

// The marker and the header: what a payload begins with.
Bytes payload_start_bytes(const HeaderFields& header, std::uint32_t total_size);

// One file's record and the size in front of its stream, for a stream of `compressed_size`.
Bytes entry_record_bytes(const EntryRecord& entry, std::uint32_t compressed_size);

// The record after the last file's stream.
Bytes end_record_bytes();

// Marker, header, records with their streams, and the end record.
Bytes payload_bytes(const HeaderFields& header, const std::vector<EntryRecord>& entries);

// The header's bytes alone.
Bytes header_bytes(const HeaderFields& header, std::uint32_t total_size);

// The stub padded with zeros to the window's first offset, then the payload.
Bytes installer_bytes(const Bytes& stub, const Bytes& payload);

// The trailing record of an installer whose `covered` bytes in front of it have `checksum`.
Bytes file_check_bytes(std::uint64_t checksum, std::uint64_t covered);

// The trailing record appended, over every byte the installer holds: what the packer's
// commands write. Tests leave it off for a payload as made before there was one.
void append_file_check(Bytes& installer);

} // namespace pack
