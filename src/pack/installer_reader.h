// Reads an existing installer: its header, and each file's record and stream.
#pragma once

#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

struct InstallerContents {
    std::size_t marker_offset = 0;
    HeaderFields header;
    std::uint32_t total_size = 0;
    std::vector<EntryRecord> entries;
};

// Throws std::runtime_error naming what is wrong: no payload, a header or record cut short.
InstallerContents read_installer(const Bytes& file);

// The stream of an entry of `installer` (the file read_installer read) decoded by the
// installer's own decoder; throws when it is damaged or its CRC-16 is not the record's.
Bytes decode_entry(const Bytes& installer, const EntryRecord& entry);

} // namespace pack
