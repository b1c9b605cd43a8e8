// Writes LHA (.lzh) archives with level-2 headers, which lhasa, 7-Zip, jlha and LHA itself read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

struct LzhOutMember {
    std::string name;      // stored as given; empty for a directory
    std::string directory; // levels joined by '\\' or '/', in a header of its own; may be empty
    std::string method;    // "-lh5-", "-lh0-", or "-lhd-" for a directory
    // The Unix mode with its file type bits; with it, the header says it was made on Unix, so
    // that readers restore the permissions.
    std::optional<std::uint16_t> unix_mode;
    Bytes data; // the compressed (or stored) bytes
    std::uint32_t original_size = 0;
    std::uint16_t crc = 0;
    std::uint32_t unix_time = 0;
};

Bytes write_lzh(const std::vector<LzhOutMember>& members);

} // namespace pack
