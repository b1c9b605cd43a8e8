// Reads an existing installer: its header, and each file's record and stream.
#pragma once

#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

struct InstallerEntry {
    std::string name;
    std::string description;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t crc = 0;
    std::uint16_t file_date = 0;
    std::uint16_t file_time = 0;
    std::size_t stream_offset = 0; // of the 4-byte size in front of the stream
};

struct InstallerContents {
    std::size_t marker_offset = 0;
    HeaderFields header;
    std::uint32_t total_size = 0;
    std::vector<InstallerEntry> entries;
};

// Throws std::runtime_error naming what is wrong: no payload, a header or record cut short.
InstallerContents read_installer(const Bytes& file);

// The stream of an entry decoded by the installer's own decoder; throws when it is damaged or
// its CRC-16 is not the record's.
Bytes decode_entry(const std::string& installer_path, const InstallerEntry& entry);

// A text as a terminal may show it: control characters and bytes that are not ASCII as code
// page 437 glyphs in UTF-8, so nothing from a payload drives the terminal.
std::string printable(const std::string& text);

// A plain DOS name: 1 to 8 characters, optionally a full stop and 1 to 3 more, none of them a
// control character, a blank or one of " * + , . / : ; < = > ? [ \ ] |.
bool plain_dos_name(const std::string& name);

// The text with its letters in upper case, as DOS keeps and compares names.
std::string dos_upper(std::string text);

} // namespace pack
