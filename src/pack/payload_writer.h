// Writes payloads and installers: the stub, zero padding up to the marker window, the start
// marker, the header, each file's record, size and stream, and the end record. Fields are
// written as given, so tests can also build payloads that no careful packer would write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t min_stub_size = 15001;
constexpr std::size_t max_stub_size = 74987;

struct HeaderFields {
    std::string title_text;
    std::string default_dir;
    std::string completion_text;
    std::string reserved_text;
    std::string failure_text;
    std::string readme_name;
    std::uint16_t overwrite_mode = 0;
    std::array<std::uint8_t, 4000> intro_screen{};
    std::string closing_text;
    // The sum of the files' sizes unless given.
    std::optional<std::uint32_t> total_size;
};

struct EntryFields {
    std::string name;
    std::string description;
    Bytes stream; // the compressed bytes
    std::uint32_t uncompressed_size = 0;
    std::uint16_t crc = 0;
    std::uint16_t file_date = 0;
    std::uint16_t file_time = 0;
    // The size that precedes the stream; the record's uncompressed size unless given.
    std::optional<std::uint32_t> size_prefix;
};

// Marker, header, records with their streams, and the end record.
Bytes payload_bytes(const HeaderFields& header, const std::vector<EntryFields>& entries);

// The 6486 header bytes alone.
Bytes header_bytes(const HeaderFields& header, std::uint32_t total_size);

// The stub padded with zeros to the window's first offset, then the payload.
Bytes installer_bytes(const Bytes& stub, const Bytes& payload);

} // namespace pack
