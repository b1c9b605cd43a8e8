// What the -lh5- encoder's stages pass along: the parse's tokens, over the format's numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lh5/lh5_format.h"

namespace compress {

constexpr std::size_t max_block_symbols = 65535; // a count of 0 would mean 65536: peers differ

// One literal or match: symbol 0-255 is a literal, 256-509 a match of symbol - 253 bytes,
// copied from distance + 1 bytes back.
struct Token {
    std::uint16_t symbol;
    std::uint16_t distance;
};

inline int position_of(int distance) {
    // 0 for distance 0, else its bit length (1 to 13)
    return distance == 0 ? 0 : 32 - __builtin_clz(unsigned(distance));
}

} // namespace compress
