// The encoder on arbitrary data, at both levels: every stream decodes with our decoder to the
// data it came from. The first byte picks the level (its low four bits) and how often the rest
// is repeated (its high four bits, each copy a little changed), so that inputs reach across the
// window and its edges.
// On a short input --best takes 40-90 times the default level's time, so it runs on one input in
// sixteen and on at most 1 KiB of data (its tests cover large inputs), and the repeats stop past
// 10 KiB: the target explores a few hundred inputs a second instead of a handful.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/lh5_encoder.h"
#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/decode_stream.h"

namespace {

constexpr std::size_t best_bytes = 1024;
constexpr std::size_t repeated_bytes = 10 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 1) return 0;
    int copies = 1 + (input[0] >> 4);
    std::vector<std::uint8_t> data;
    for (int copy = 0; copy < copies && data.size() < repeated_bytes; ++copy) {
        data.insert(data.end(), input + 1, input + size);
        if (!data.empty()) data[data.size() / 2] ^= std::uint8_t(copy);
    }
    compress::EncodeOptions options;
    options.best = (input[0] & 15) == 0 && data.size() <= best_bytes;
    std::vector<std::uint8_t> stream = compress::encode_lh5(data, options);
    static const bool allocated = decoder_alloc();
    if (!allocated) std::abort();
    MemoryBytes bytes{stream.data(), u32(stream.size()), 0};
    set_bit_source(memory_source(&bytes), bytes.size);
    decoder_reset();
    for (std::size_t at = 0; at < data.size();) {
        u32 n = u32(std::min<std::size_t>(ring_size, data.size() - at));
        if (!decode_chunk(n, ring_buffer)) std::abort();
        if (std::memcmp(ring_buffer, data.data() + at, n) != 0) std::abort();
        at += n;
    }
    return 0;
}
