// The -lh5- encoder: LZ77 over the 8 KiB window (distances 1 to 8192, matches of 3 to 256
// bytes) with static Huffman codes, one set of codes per block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace compress {

struct EncodeOptions {
    // Near-optimal parsing priced by the codes of a first pass, instead of lazy matching.
    bool best = false;
};

// A stream that our decoder, lhasa and 7-Zip all read back to `data`: block symbol counts stay
// below 65536, the position set names at most 14 lengths, zero runs end within their set's
// count, and the stream ends on the byte that holds its last bit.
// Told how far the encoding of one file has come, as a fraction from 0 to 1 that never goes
// back: about every megabyte of each pass over the data, and at the end.
using EncodeProgress = std::function<void(double fraction)>;

std::vector<std::uint8_t> encode_lh5(const std::vector<std::uint8_t>& data,
                                     const EncodeOptions& options = {},
                                     const EncodeProgress& progress = {});

} // namespace compress
