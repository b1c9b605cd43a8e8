// The decoder on arbitrary bytes: the first 4 give the size to produce (capped at 64 KiB, so a
// run stays short), the rest are the stream. Whatever the bytes, decoding ends within the size,
// touches nothing outside the decoder's arrays, and a damaged stream is reported.
#include <cstdint>
#include <cstdlib>

#include "decompress/extract.h"
#include "stream_file.h"

void show_progress(u32) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    u32 wanted =
        (u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24) % (1u << 16);
    PayloadStream stream = stream_of(data + 4, size - 4);
    set_bit_source(&stream, u32(size - 4));
    decoder_reset();
    u16 crc = 0;
    for (u32 left = wanted; left > 0;) {
        u32 n = left > ring_size ? ring_size : left;
        if (!decode_chunk(n, ring_buffer)) {
            if (!stream_damaged()) std::abort(); // a failure is always a damaged stream
            break;
        }
        crc = crc16_update(crc, ring_buffer, n);
        left -= n;
    }
    return crc == 0xFFFF ? 0 : 0;
}
