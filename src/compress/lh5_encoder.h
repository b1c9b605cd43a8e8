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
    // The input --best parses at once, each segment afresh: what it holds, about six times
    // this, is bounded whatever the input's size.
    std::size_t best_segment = std::size_t(16) << 20;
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

// Reads up to `capacity` bytes of the input into `into` and returns how many: 0 only at its end.
using ReadInput = std::function<std::size_t(std::uint8_t* into, std::size_t capacity)>;
// Reads `data` from its start; the vector must outlive the reader.
ReadInput memory_reader(const std::vector<std::uint8_t>& data);
// Takes the stream's next bytes.
using WriteOutput = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// What one pass over the input read and wrote: a record made from these describes the stream
// written, whatever the input did meanwhile.
struct EncodedInput {
    std::uint64_t size = 0;
    std::uint16_t crc = 0; // CRC-16/ARC of the bytes read
    std::uint64_t packed = 0;
};

// The same stream as encode_lh5 writes, from input read a piece at a time, written out as it
// is made. The default level holds a few megabytes whatever the input's size; --best holds
// what one segment's parse needs. `expected` is the input's size as
// far as it is known, for progress only. What read or write throws is passed on.
EncodedInput encode_lh5_stream(const ReadInput& read, std::uint64_t expected,
                               const WriteOutput& write, const EncodeOptions& options = {},
                               const EncodeProgress& progress = {});

} // namespace compress
