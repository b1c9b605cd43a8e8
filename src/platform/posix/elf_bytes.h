// Little-endian fields of an ELF file held in memory, for the build machine's tools that cut and
// pack the installer stub (trim_stub.cpp, pack_stub.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::uint64_t read_le(const std::vector<unsigned char>& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + std::size_t(i)];
    return value;
}

inline void put_le(std::vector<unsigned char>& bytes, std::size_t at, int size,
                   std::uint64_t value) {
    for (int i = 0; i < size; ++i) bytes[at + std::size_t(i)] = (unsigned char)(value >> 8 * i);
}
