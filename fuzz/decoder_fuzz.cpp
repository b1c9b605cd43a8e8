// The decoder on arbitrary bytes: the first 4 give the size to produce (capped at 64 KiB, so a
// run stays short) and the low 4 bits of the fourth byte how many bytes the budget reaches past
// the input (a payload cut short); the rest are the stream. Whatever the bytes, decoding ends
// within the size, touches nothing outside the decoder's arrays, a damaged stream is reported as
// damaged and a stream whose source ran out as incomplete.
#include <cstdint>
#include <cstdlib>

#include "decompress/block_decoder.h"
#include "decompress/decode_stream.h"

namespace {

bool count_bytes(void* context, const u8*, u32 count) {
    *static_cast<u32*>(context) += count;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const bool allocated = decoder_alloc();
    if (!allocated) std::abort();
    u32 wanted = (u32(data[0]) | u32(data[1]) << 8) % (1u << 16);
    MemoryBytes stream{data + 4, u32(size - 4), 0};
    u32 budget = stream.size + (data[3] & 0x0F);
    u32 decoded = 0;
    i16 result =
        decode_stream(memory_source(&stream), budget, wanted, 0, ByteSink{count_bytes, &decoded});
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
