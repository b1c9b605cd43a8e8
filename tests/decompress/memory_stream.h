// A compressed stream in memory, made the decoder's source: the bit input and block decoder
// tests read their hand-built streams from here.
#pragma once

#include <gtest/gtest.h>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/decode_stream.h"
#include "pack/payload_writer.h"

class MemoryStream {
public:
    explicit MemoryStream(pack::Bytes bytes) : bytes_(std::move(bytes)) {}
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    // Makes the bytes the bit source with a budget of `budget` bytes, which may reach past
    // them like a payload cut short, and resets the decoder.
    void start(u32 budget) {
        ASSERT_TRUE(decoder_alloc());
        memory_ = MemoryBytes{bytes_.data(), u32(bytes_.size()), 0};
        set_bit_source(memory_source(&memory_), budget);
        decoder_reset();
    }
    // How many bytes the decoder has taken from the source.
    u32 taken() const { return memory_.taken; }

private:
    pack::Bytes bytes_;
    MemoryBytes memory_{};
};
