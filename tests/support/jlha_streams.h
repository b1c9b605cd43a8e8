// Payload entries whose streams were written by a real -lh5- encoder (jlha), for tests that
// install files as a user's installer would.
#pragma once

#include <string>
#include <vector>

#include "pack/payload_writer.h"

struct SourceFile {
    std::string name; // the DOS name in the payload
    pack::Bytes bytes;
    std::string description;
    std::uint16_t date = 0x5A21; // 2025-01-01
    std::uint16_t time = 0x6000; // 12:00:00
};

// Compresses every file with jlha -lh5- (one run for all) and builds their entries. A file
// jlha would store uncompressed (tiny or random) fails the test: use compressible contents.
std::vector<pack::EntryRecord> jlha_entries(const std::vector<SourceFile>& files);

// Text that compresses: words of a small vocabulary, `size` bytes.
pack::Bytes sample_text(std::size_t size, unsigned seed = 1);
