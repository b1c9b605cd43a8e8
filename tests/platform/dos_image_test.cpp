// The DOS installer's file as DOS reads it: an MZ header that loads exactly the image, at
// CS:IP 0:0 with its stack in the same segment, and asks for no more memory than it needs.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "pack/payload_writer.h"
#include "support/installer_file.h"
#include "support/temp_dir.h"

namespace {

unsigned word_at(const pack::Bytes& bytes, std::size_t at) {
    return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8;
}

TEST(DosImage, TheHeaderLoadsTheImageAndNothingBehindIt) {
    const pack::Bytes exe = read_file(VANTREL_DOS_SFX);
    ASSERT_GE(exe.size(), 64u);
    EXPECT_EQ(exe[0], 'M');
    EXPECT_EQ(exe[1], 'Z');
    const unsigned last_page = word_at(exe, 2), pages = word_at(exe, 4);
    const std::size_t declared = last_page == 0 ? pages * 512 : (pages - 1) * 512 + last_page;
    EXPECT_EQ(declared, exe.size());
    EXPECT_LE(exe.size(), pack::max_stub_size);
    EXPECT_EQ(word_at(exe, 6), 0u) << "relocations";
    const std::size_t header = word_at(exe, 8) * 16u;
    EXPECT_EQ(header, 32u);
    // The entry jumps over the layout record the build read.
    EXPECT_EQ(exe[header + 4], 'V');
    EXPECT_EQ(exe[header + 7], 'X');
    EXPECT_EQ(word_at(exe, 20), 0u) << "IP";
    EXPECT_EQ(word_at(exe, 22), 0u) << "CS";
    EXPECT_EQ(word_at(exe, 14), 0u) << "SS";
    const unsigned sp = word_at(exe, 16);
    const std::size_t image = exe.size() - header;
    EXPECT_GT(sp, image);
    EXPECT_LE(sp, 0xFFFEu);
    // Exactly the bss and stack beyond the image: the rest of memory stays with DOS.
    EXPECT_EQ(word_at(exe, 10), word_at(exe, 12));
    EXPECT_EQ(word_at(exe, 10), (sp - image + 15) / 16);
}

TEST(DosImage, APayloadGoesBehindTheLoadedImage) {
    const pack::Bytes exe = read_file(VANTREL_DOS_SFX);
    const pack::Bytes installer =
        pack::installer_bytes(exe, pack::payload_bytes(sample_header(), {}));
    // The header still declares the image alone; padding and payload are left in the file.
    EXPECT_TRUE(std::equal(exe.begin(), exe.end(), installer.begin()));
    EXPECT_GE(installer.size(), pack::min_stub_size);
}

// The image runs on a 386: nothing the 486 or later added may appear in its code.
TEST(DosImage, TheCodeUsesNoInstructionNewerThanThe386) {
    const std::string command = "objdump -d -M i8086 '" + std::string(VANTREL_DOS_ELF) + "'";
    FILE* listing = popen(command.c_str(), "r");
    ASSERT_NE(listing, nullptr);
    char line[512];
    int lines = 0;
    std::string newer;
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        ++lines;
        const std::string text = line;
        for (const char* mnemonic : {"bswap", "cmpxchg", "xadd", "cmov", "cpuid", "rdtsc", "invlpg",
                                     "wbinvd", "invd", "movbe", "popcnt", "lzcnt", "tzcnt", "xmm"})
            if (text.find(std::string("\t") + mnemonic) != std::string::npos) newer += text;
    }
    EXPECT_EQ(pclose(listing), 0);
    EXPECT_GT(lines, 1000) << "the listing is missing";
    EXPECT_EQ(newer, "");
}

} // namespace
