// The decoder on arbitrary bytes: the first 4 give the size to produce (capped at 64 KiB, so a
// run stays short), the rest are the stream. Whatever the bytes, decoding ends within the size,
// touches nothing outside the decoder's arrays, and a damaged stream is reported.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/extract.h"
#include "platform/posix/host.h"

void show_progress(u32) {}

namespace {

int stream_fd = -1;

void open_stream_file() {
    char path[] = "/tmp/vantrel-fuzz-XXXXXX";
    stream_fd = mkstemp(path);
    if (stream_fd < 0) std::abort();
    unlink(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (stream_fd < 0) {
        open_stream_file();
        if (!decoder_alloc()) std::abort();
    }
    if (size < 4) return 0;
    u32 wanted =
        (u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24) % (1u << 16);
    if (ftruncate(stream_fd, 0) != 0 ||
        pwrite(stream_fd, data + 4, size - 4, 0) != ssize_t(size - 4))
        std::abort();
    lseek(stream_fd, 0, SEEK_SET);
    PayloadStream stream{FileHandle(stream_fd)};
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
