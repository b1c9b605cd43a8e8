// A compressed stream in a real file, opened as the payload the decoder reads from.
#pragma once

#include <gtest/gtest.h>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/extract.h"
#include "platform/posix/host.h"
#include "support/temp_dir.h"

class StreamFile {
public:
    // `bytes` are written to a file; the stream is `budget` bytes of it from its start.
    explicit StreamFile(const pack::Bytes& bytes) {
        write_file(path_, bytes);
        stream_.file = file_open_program(path_.c_str());
        EXPECT_NE(stream_.file, no_file);
    }
    ~StreamFile() { file_close(stream_.file); }
    PayloadStream* stream() { return &stream_; }
    u32 position() {
        u32 at = 0;
        EXPECT_TRUE(file_position(stream_.file, &at));
        return at;
    }
    // Makes it the bit source and resets the decoder.
    void start(u32 budget) {
        ASSERT_TRUE(decoder_alloc());
        set_bit_source(&stream_, budget);
        decoder_reset();
    }

private:
    TempDir dir_;
    std::string path_ = dir_ / "stream";
    PayloadStream stream_{};
};
