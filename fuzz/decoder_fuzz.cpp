// The decoder on arbitrary bytes: the first 4 give the size to produce (capped at 64 KiB, so a
// run stays short) and the low 4 bits of the fourth byte how many bytes the budget reaches past
// the input (a payload cut short); the rest are the stream. Whatever the bytes, decoding ends
// within the size, touches nothing outside the decoder's arrays, a damaged stream is reported as
// damaged and a stream whose source ran out as incomplete; and the decoder's two ways, fast and
// compact, agree on every byte and on the result.
#include <cstdint>
#include <cstdlib>

#include "decompress/block_decoder.h"
#include "decompress/decode_stream.h"

namespace {

// What a decoding handed on: how many bytes, and a hash of them.
struct Output {
    u32 count;
    unsigned long long hash;
};

bool take_bytes(void* context, const u8* bytes, u32 count) {
    auto* output = static_cast<Output*>(context);
    output->count += count;
    for (u32 i = 0; i < count; ++i) output->hash = (output->hash ^ bytes[i]) * 0x100000001B3ull;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const bool allocated = decoder_alloc();
    if (!allocated) std::abort();
    u32 wanted = (u32(data[0]) | u32(data[1]) << 8) % (1u << 16);
    u32 budget = u32(size - 4) + (data[3] & 0x0F);
    // The compact way on the same ring: a match from before the start reads the same bytes.
    static u8 ring_before[ring_size];
    __builtin_memcpy(ring_before, ring_buffer - ring_size, ring_size);
    Output compact{0, 0};
    MemoryBytes compact_stream{data + 4, u32(size - 4), 0};
    decoder_select_compact(true);
    i16 compact_result = decode_stream(memory_source(&compact_stream), budget, wanted, 0,
                                       ByteSink{take_bytes, &compact});
    bool compact_damaged = stream_damaged();
    decoder_select_compact(false);
    __builtin_memcpy(ring_buffer - ring_size, ring_before, ring_size);

    MemoryBytes stream{data + 4, u32(size - 4), 0};
    Output output{0, 0};
    i16 result =
        decode_stream(memory_source(&stream), budget, wanted, 0, ByteSink{take_bytes, &output});
    u32 decoded = output.count;
    if (result != compact_result || decoded != compact.count || output.hash != compact.hash ||
        stream_damaged() != compact_damaged || stream.taken != compact_stream.taken)
        std::abort();
    if (stream.taken > budget || decoded > wanted) std::abort();
    switch (result) {
    case extract_ok:
        if (decoded != wanted || extracted_crc() != 0) std::abort();
        break;
    case extract_damaged:
        // Short of the size only through a damaged code set; at the size, the CRC differed.
        if (decoded < wanted ? !stream_damaged() : extracted_crc() == 0) std::abort();
        break;
    case extract_incomplete:
        if (budget == stream.size) std::abort(); // the input itself never runs out
        break;
    default:
        std::abort(); // the sink takes every chunk
    }
    return 0;
}
