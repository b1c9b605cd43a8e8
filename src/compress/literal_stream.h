// The simplest valid -lh5- stream: blocks of literals only, each byte an 8-bit code. It does
// not compress; the packing tool's encoder does. Used where a payload is needed before that.
#pragma once

#include <cstdint>
#include <vector>

namespace compress {

std::vector<std::uint8_t> literal_stream(const std::vector<std::uint8_t>& data);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0), as payload records store it.
std::uint16_t crc16(const std::vector<std::uint8_t>& data);

} // namespace compress
