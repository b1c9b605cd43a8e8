// The POSIX stub's file as the build leaves it: every byte its segments hold and nothing behind
// them, and the tool that cuts it refusing what it does not know without writing anything.
#include <string>

#include <gtest/gtest.h>

#include "pack/payload_writer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

unsigned long long number_at(const pack::Bytes& bytes, std::size_t at, int size) {
    unsigned long long value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + std::size_t(i)];
    return value;
}

TEST(StubImage, EndsWithItsLastSegmentAndHasNoSectionTable) {
    const pack::Bytes stub = read_file(VANTREL_SFX);
    ASSERT_GE(stub.size(), 64u);
    ASSERT_EQ(std::string(stub.begin(), stub.begin() + 4), "\x7f"
                                                           "ELF");
    EXPECT_EQ(number_at(stub, 0x28, 8), 0u) << "section headers' offset";
    EXPECT_EQ(number_at(stub, 0x3C, 2), 0u) << "section headers";
    const std::size_t phoff = number_at(stub, 0x20, 8), phnum = number_at(stub, 0x38, 2);
    ASSERT_EQ(number_at(stub, 0x36, 2), 56u);
    ASSERT_LE(phoff + phnum * 56, stub.size());
    unsigned long long end = 0;
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::size_t at = phoff + i * 56;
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

} // namespace
