// The decoding harnesses' stream: an unnamed scratch file, opened once, with the decoder's
// memory; each input is written over it and read back as a payload stream.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "platform/posix/host.h"

inline PayloadStream stream_of(const std::uint8_t* bytes, std::size_t size) {
    static int fd = -1;
    if (fd < 0) {
        char path[] = "/tmp/vantrel-fuzz-XXXXXX";
        fd = mkstemp(path);
        if (fd < 0 || !decoder_alloc()) std::abort();
        unlink(path);
    }
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes, size, 0) != ssize_t(size)) std::abort();
    lseek(fd, 0, SEEK_SET);
    return PayloadStream{FileHandle(fd)};
}
