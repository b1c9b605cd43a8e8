// What the match finders share: the length two places of the data have in common, and the size
// of their tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace compress {

// How many bytes from the start the two places have in common, up to limit; eight at a time
// while both have eight left within it.
inline int common_length(const std::uint8_t* a, const std::uint8_t* b, int limit) {
    int length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) return length + __builtin_ctzll(x ^ y) / 8; // little-endian: first byte lowest
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// Tables sized to the data, at least 2^least and at most 2^most entries: a small file does not
// pay for clearing tables made for large ones.
inline std::size_t table_size(std::size_t data_size, int least, int most) {
    std::size_t size = std::size_t(1) << least;
    while (size < data_size && size < (std::size_t(1) << most)) size *= 2;
    return size;
}

} // namespace compress
