// A payload in a real file, opened as the installer opens its own, for extraction.
#pragma once

#include <gtest/gtest.h>

#include "decompress/extract.h"
#include "platform/posix/host.h"
#include "support/temp_dir.h"

class StreamFile {
public:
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

private:
    TempDir dir_;
    std::string path_ = dir_ / "stream";
    PayloadStream stream_{};
};
