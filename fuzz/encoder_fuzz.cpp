// The encoder on arbitrary data, at both levels: every stream decodes with our decoder to the
// data it came from. The first byte picks the level and how often the rest is repeated (each
// copy a little changed), so that inputs reach across the window and its edges.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/lh5_encoder.h"
#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/decode_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 1) return 0;
    compress::EncodeOptions options;
    options.best = (input[0] & 1) != 0;
    int copies = 1 + (input[0] >> 1) % 16;
    std::vector<std::uint8_t> data;
    for (int copy = 0; copy < copies; ++copy) {
        data.insert(data.end(), input + 1, input + size);
        if (!data.empty()) data[data.size() / 2] ^= std::uint8_t(copy);
    }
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
