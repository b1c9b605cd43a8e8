// The POSIX stub's file as the build leaves it: every byte its segments hold and nothing behind
// them, and the tool that cuts it refusing what it does not know without writing anything; the
// packed stub's image, the stub as linked, and the tool that packs it.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "pack/payload_writer.h"
#include "platform/posix/packed_stub.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Reads a little-endian number from its highest byte down: 38 00 at size 2 gives 0 first, then 0
// << 8 | 0x38 = 56. The range is not checked, so callers must make sure that at + size lies within
// the bytes.
unsigned long long number_at(const pack::Bytes& bytes, std::size_t at, int size) {
    unsigned long long value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + std::size_t(i)];
    return value;
}

TEST(StubImage, EndsWithItsLastSegmentAndHasNoSectionTable) {
    const pack::Bytes stub = read_file(VANTREL_SFX);
    ASSERT_GE(stub.size(), 64u);
    // The literal is in two parts because E is a hex digit and would otherwise be read as part of
    // the \x escape.
    ASSERT_EQ(std::string(stub.begin(), stub.begin() + 4), "\x7f"
                                                           "ELF");
    EXPECT_EQ(number_at(stub, 0x28, 8), 0u) << "section headers' offset";
    EXPECT_EQ(number_at(stub, 0x3C, 2), 0u) << "section headers";
    const std::size_t phoff = number_at(stub, 0x20, 8), phnum = number_at(stub, 0x38, 2);
    // The loop below steps by 56 bytes, the size of a 64-bit program header, so the entry size and
    // the end of the table are checked before number_at reads from it.
    ASSERT_EQ(number_at(stub, 0x36, 2), 56u);
    ASSERT_LE(phoff + phnum * 56, stub.size());
    unsigned long long end = 0;
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::size_t at = phoff + i * 56;
        // A segment's file offset is at byte 8 of its header and its size in the file at byte 32.
        // Keeping the largest sum makes the order of the headers irrelevant.
        end = std::max(end, number_at(stub, at + 8, 8) + number_at(stub, at + 32, 8));
    }
    EXPECT_EQ(end, stub.size());
}

TEST(TrimStub, ATrimmedStubStaysAsItIs) {
    TempDir dir;
    ProgramOptions options;
    options.arguments = {VANTREL_SFX, dir / "again"};
    ProgramRun run = run_program(VANTREL_TRIM_STUB, options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "again"), read_file(VANTREL_SFX));
}

TEST(TrimStub, RefusesWhatItDoesNotKnowAndWritesNothing) {
    const pack::Bytes stub = read_file(VANTREL_SFX);
    pack::Bytes thirty_two_bit = stub; // a 64-bit file's fields read as a 32-bit one's
    thirty_two_bit[4] = 1;
    pack::Bytes big_endian = stub;
    big_endian[5] = 2;
    pack::Bytes program_headers_cut(stub.begin(), stub.begin() + 100);
    pack::Bytes segment_cut(stub.begin(), stub.begin() + std::ptrdiff_t(stub.size() - 1));
    struct Case {
        const char* name;
        pack::Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"text", pack::Bytes{'h', 'e', 'l', 'l', 'o'}, "is no little-endian ELF file"},
        {"big-endian", big_endian, "is no little-endian ELF file"},
        {"32-bit", thirty_two_bit, "has no readable program headers"},
        {"headers cut", program_headers_cut, "has no readable program headers"},
        {"segment cut", segment_cut, "runs past its end"},
    };
    TempDir dir;
    ProgramOptions options;
    options.arguments = {dir / "in", dir / "out"};
    for (const Case& c : cases) {
        write_file(dir / "in", c.bytes);
        ProgramRun run = run_program(VANTREL_TRIM_STUB, options);
        EXPECT_EQ(run.exit_status, 1) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(file_exists(dir / "out")) << c.name;
    }
}

// The packing tool's image of the stub as linked: each loaded segment's address, size and
// access, and its file bytes at their place, as the unpacker restores them. The build's own
// stub, where it is packed, holds this very image.
// The sanitizer build's stub links the C library and is position-independent: nothing to pack.
bool plain_stub_is_static() {
    return number_at(read_file(VANTREL_SFX_PLAIN), 16, 2) == 2; // ET_EXEC
}

TEST(PackStub, TheImageHoldsThePlainStubsSegments) {
    if (!plain_stub_is_static()) GTEST_SKIP() << "the stub is position-independent";
    TempDir dir;
    ProgramOptions options;
    options.arguments = {VANTREL_SFX_PLAIN, dir / "image"};
    ProgramRun run = run_program(VANTREL_PACK_STUB, options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const pack::Bytes plain = read_file(VANTREL_SFX_PLAIN);
    const pack::Bytes image = read_file(dir / "image");
    ASSERT_GT(image.size(), std::size_t(packed_header_size));
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "VPK1");
    EXPECT_EQ(number_at(image, 8, 8), packed_checksum(image.data() + packed_checked_from,
                                                      image.size() - packed_checked_from));
    EXPECT_EQ(number_at(image, 24, 8), number_at(plain, 0x18, 8)) << "entry";
    const std::size_t phoff = number_at(plain, 0x20, 8), phnum = number_at(plain, 0x38, 2);
    std::size_t loads = 0;
    const unsigned long long low = number_at(image, 32, 8);
    const std::size_t segments = number_at(image, 16, 2);
    const std::size_t stream = packed_header_size + packed_segment_size * segments;
    pack::Bytes unpacked(number_at(image, 20, 4));
    ASSERT_TRUE(packed_unpack(image.data() + stream, image.size() - stream, unpacked.data(),
                              unpacked.size()));
    // x86's images have their calls' targets in place of their distances.
    const bool x86 = number_at(plain, 0x12, 2) == 62 || number_at(plain, 0x12, 2) == 3;
    EXPECT_EQ(number_at(image, 18, 2), x86 ? packed_x86_calls : 0);
    if (x86) packed_filter_x86_calls(unpacked.data(), unpacked.size(), false);
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::size_t at = phoff + i * 56;
        if (number_at(plain, at, 4) != 1) continue; // PT_LOAD
        ASSERT_LT(loads, segments);
        const std::size_t record = packed_header_size + packed_segment_size * loads++;
        const unsigned long long vaddr = number_at(plain, at + 16, 8);
        EXPECT_EQ(number_at(image, record, 8), vaddr);
        EXPECT_EQ(number_at(image, record + 8, 8), number_at(plain, at + 40, 8)) << "size";
        EXPECT_EQ(number_at(image, record + 16, 4), number_at(plain, at + 4, 4)) << "flags";
        const std::size_t offset = number_at(plain, at + 8, 8), size = number_at(plain, at + 32, 8);
        ASSERT_LE(vaddr - low + size, unpacked.size());
        EXPECT_EQ(std::memcmp(unpacked.data() + (vaddr - low), plain.data() + offset, size), 0);
    }
    EXPECT_EQ(loads, segments);
    const pack::Bytes stub = read_file(VANTREL_SFX);
    if (stub != plain) {
        ASSERT_GE(stub.size(), image.size());
        EXPECT_NE(std::search(stub.begin(), stub.end(), image.begin(), image.end()), stub.end());
    }
}

TEST(PackStub, RefusesWhatItDoesNotKnowAndWritesNothing) {
    if (!plain_stub_is_static()) GTEST_SKIP() << "the stub is position-independent";
    const pack::Bytes plain = read_file(VANTREL_SFX_PLAIN);
    const std::size_t phoff = number_at(plain, 0x20, 8), phnum = number_at(plain, 0x38, 2);
    pack::Bytes dynamic = plain;
    for (int i = 0; i < 4; ++i) // its last program header an interpreter's
        dynamic[phoff + (phnum - 1) * 56 + std::size_t(i)] = i == 0 ? 3 : 0;
    pack::Bytes program_headers_cut(plain.begin(), plain.begin() + 100);
    pack::Bytes segment_cut(plain.begin(), plain.begin() + std::ptrdiff_t(plain.size() - 1));
    struct Case {
        const char* name;
        pack::Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"text", pack::Bytes(60, 'x'), "not a little-endian static executable"},
        {"dynamic", dynamic, "not a static executable"},
        {"headers cut", program_headers_cut, "program headers out of place"},
        {"segment cut", segment_cut, "a segment runs past the file"},
    };
    TempDir dir;
    ProgramOptions options;
    options.arguments = {dir / "in", dir / "out"};
    for (const Case& c : cases) {
        write_file(dir / "in", c.bytes);
        ProgramRun run = run_program(VANTREL_PACK_STUB, options);
        EXPECT_EQ(run.exit_status, 1) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(file_exists(dir / "out")) << c.name;
    }
}

// The stream's steps unpacked: literals, matches that overlap their own output and ones from
// eight or more back (copied eight bytes at a time), and every kind of damage refused without
// a byte written past the output.
TEST(PackedStream, UnpacksItsStepsAndRefusesDamageWithinItsBounds) {
    using Bytes = std::vector<unsigned char>;
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    // Ten literals, a match of 32 from ten back (4 + 15 + 13), nine literals: room behind the
    // match for its copies of eight.
    Bytes long_match = bytes(std::string("\xAF") + "abcdefghij" + std::string("\x0a\x00", 2) +
                             "\x0d" + "\x90" + "123456789");
    std::string expected_long = "abcdefghij";
    for (int i = 0; i < 32; ++i) expected_long += expected_long[std::size_t(i)];
    expected_long += "123456789";
    struct Case {
        const char* name;
        Bytes stream;
        std::string expected; // empty: refused
        std::size_t size;     // the output's size, where it is refused
    };
    const Case cases[] = {
        {"literals", bytes(std::string("\x30") + "abc"), "abc", 0},
        {"a run from one back", bytes(std::string("\x13") + "a" + std::string("\x01\x00", 2)),
         "aaaaaaaa", 0},
        {"a match of 32 from 10 back, then literals", long_match, expected_long, 0},
        {"long literal count",
         [] {
             Bytes s = {0xF0, 2};
             for (int i = 0; i < 17; ++i) s.push_back('a' + i);
             return s;
         }(),
         "abcdefghijklmnopq", 0},
        {"nothing for something", Bytes{}, "", 4},
        {"literals past the stream", bytes(std::string("\x50") + "abc"), "", 5},
        {"literals past the output", bytes(std::string("\x30") + "abc"), "", 2},
        {"a count cut", Bytes{0xF0}, "", 20},
        {"a distance cut", bytes(std::string("\x11") + "a" + "\x01"), "", 6},
        {"a distance of 0", bytes(std::string("\x10") + "a" + std::string(2, '\0')), "", 5},
        {"a distance before the start",
         bytes(std::string("\x10") + "a" + std::string("\x02\x00", 2)), "", 5},
        {"a match past the output", bytes(std::string("\x10") + "a" + std::string("\x01\x00", 2)),
         "", 4},
        {"the output not filled", bytes(std::string("\x30") + "abc"), "", 4},
    };
    for (const Case& c : cases) {
        const std::size_t size = c.expected.empty() ? c.size : c.expected.size();
        Bytes out(size + 16, 0xEE);
        const bool unpacked = packed_unpack(c.stream.data(), c.stream.size(), out.data(), size);
        EXPECT_EQ(unpacked, !c.expected.empty()) << c.name;
        if (unpacked) {
            EXPECT_EQ(std::string(out.begin(), out.begin() + std::ptrdiff_t(size)), c.expected)
                << c.name;
        }
        for (std::size_t i = size; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << c.name << ": written past the output at " << i;
    }
}

// The calls' filter undone gives the bytes it was done on, whatever they hold: E8s in a row, in
// the four bytes after another, at the very end.
TEST(PackedStream, TheCallFilterUndoesItself) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<unsigned char> bytes(std::size_t(1 + random() % 300));
        for (unsigned char& byte : bytes) byte = random() % 3 == 0 ? 0xE8 : (unsigned char)random();
        std::vector<unsigned char> filtered = bytes;
        packed_filter_x86_calls(filtered.data(), filtered.size(), true);
        if (bytes.size() >= 5 && bytes[0] == 0xE8) {
            EXPECT_NE(filtered, bytes) << "a call at the start is filtered";
        }
        packed_filter_x86_calls(filtered.data(), filtered.size(), false);
        ASSERT_EQ(filtered, bytes) << "trial " << trial;
    }
}

} // namespace
