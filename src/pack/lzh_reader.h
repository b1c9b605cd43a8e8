// Reads the members of an LHA (.lzh) archive, header levels 0 to 3. It trusts nothing in the
// file: every size is checked against the bytes that are there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

struct LzhMember {
    std::string method; // "-lh5-", "-lh0-", "-lhd-", ...
    std::string name;   // as stored, directory part included, '/' or 0xFF separated
    std::uint32_t compressed_size = 0;
    std::uint32_t original_size = 0;
    std::uint16_t crc = 0;
    std::uint32_t dos_time = 0; // DOS date << 16 | time where the header has one
    int level = 0;
    // The Unix mode with its file type bits, where an extended header gives one.
    std::optional<std::uint16_t> unix_mode;
    // The modification time in seconds since 1970 (UTC), where the header keeps one: a level-2
    // or 3 header's own, or a Unix time extended header (0x54).
    std::optional<long long> unix_time;
    std::size_t data_offset = 0; // where the compressed bytes begin in the archive
};

struct LzhArchive {
    std::vector<LzhMember> members;
    std::string error; // empty when the archive was read to its end
};

LzhArchive read_lzh(const Bytes& archive);

} // namespace pack
