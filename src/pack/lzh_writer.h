// Writes LHA (.lzh) archives with level-2 headers, which lhasa, 7-Zip, jlha and LHA itself read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

struct LzhOutMember {
    std::string name;   // stored as given
    std::string method; // "-lh5-" or "-lh0-"
    Bytes data;         // the compressed (or stored) bytes
    std::uint32_t original_size = 0;
    std::uint16_t crc = 0;
    std::uint32_t unix_time = 0;
};

Bytes write_lzh(const std::vector<LzhOutMember>& members);

} // namespace pack
