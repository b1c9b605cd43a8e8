/*
 * Checks the bytes of the payload's header, file record, end record and start marker against
 * offsets and values written out by hand. The header and the file record are taken both ways,
 * written to bytes and parsed from them. Their buffers and the end record's have one byte more
 * than the format needs, set to 0xEE, which shows a write past the end.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/layout.h"

namespace {

// Offsets below are the format's own numbers, written out, so a field that moved in the
// layout's constants fails here even when the reader and the writer moved it alike.
TEST(Layout, HeaderFieldsLieAtTheirOffsets) {
    static PayloadHeader header;
    char* texts[] = {header.title_text,    header.default_dir,  header.completion_text,
                     header.reserved_text, header.failure_text, header.readme_name};
    // No NUL is left in the texts, so the parse further down has to end each one itself.
    for (int i = 0; i < 6; ++i) std::memset(texts[i], 'a' + i, 80);
    header.overwrite_mode = 0x0102;
    for (u32 i = 0; i < 4000; ++i) header.intro_screen[i] = u8(i * 7);
    std::memset(header.closing_text, 'z', 2000);
    header.total_size = 0x12345678;

    // Six texts of 80 bytes, the mode, the screen, the closing text and the size make 480 + 2 +
    // 4000 + 2000 + 4 = 6486.
    std::vector<u8> bytes(6486 + 1, 0xEE);
    payload_header_write(header, bytes.data());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[80 * i]), 80),
                  std::string(80, char('a' + i)))
            << i;
    EXPECT_EQ(bytes[480], 0x02);
    EXPECT_EQ(bytes[481], 0x01);
    EXPECT_EQ(bytes[482], 0);
    EXPECT_EQ(bytes[482 + 3999], u8(3999 * 7));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[4482]), 2000), std::string(2000, 'z'));
    EXPECT_EQ(bytes[6482], 0x78);
    EXPECT_EQ(bytes[6485], 0x12);
    EXPECT_EQ(bytes[6486], 0xEE) << "written past the header";

    // Read back, every text ends within its field, whatever the bytes held.
    static PayloadHeader parsed;
    payload_header_parse(bytes.data(), &parsed);
    EXPECT_EQ(std::string(parsed.title_text), std::string(79, 'a'));
    EXPECT_EQ(std::string(parsed.readme_name), std::string(79, 'f'));
    EXPECT_EQ(std::string(parsed.closing_text), std::string(1999, 'z'));
    EXPECT_EQ(parsed.overwrite_mode, 0x0102);
    EXPECT_EQ(0, std::memcmp(parsed.intro_screen, header.intro_screen, 4000));
    EXPECT_EQ(parsed.total_size, 0x12345678u);
}

TEST(Layout, RecordFieldsLieAtTheirOffsets) {
    u8 bytes[77 + 1];
    std::memset(bytes, 0xEE, sizeof bytes);
    std::memcpy(bytes, "README.TXT\0\xAA", 13); // bytes behind the NUL carry no meaning
    std::memcpy(bytes + 13, "the read-me\0", 12);
    std::memset(bytes + 25, 0, 38);
    // Low byte first: two sizes of four bytes, then checksum, date and time of two each, 14 bytes
    // from offset 63 to the record's end at 77.
    const u8 numbers[] = {0x04, 0x03, 0x02, 0x01, 0x14, 0x13, 0x12,
                          0x11, 0xEF, 0xBE, 0x21, 0x5A, 0x3C, 0x6B};
    std::memcpy(bytes + 63, numbers, sizeof numbers);

    EntryRecord entry;
    entry_record_parse(bytes, &entry);
    EXPECT_STREQ(entry.name, "README.TXT");
    EXPECT_STREQ(entry.description, "the read-me");
    EXPECT_EQ(entry.compressed_size, 0x01020304u);
    EXPECT_EQ(entry.uncompressed_size, 0x11121314u);
    EXPECT_EQ(entry.crc, 0xBEEF);
    EXPECT_EQ(entry.file_date, 0x5A21);
    EXPECT_EQ(entry.file_time, 0x6B3C);

    u8 written[77 + 1];
    std::memset(written, 0xEE, sizeof written);
    entry_record_write(entry, written);
    // The 0xAA behind the name's NUL must come back too, so the field has to be carried as bytes,
    // not as text.
    EXPECT_EQ(0, std::memcmp(written, bytes, sizeof written));
}

TEST(Layout, MarkerAndEndRecord) {
    char marker[14];
    start_marker_make(marker);
    EXPECT_STREQ(marker, "$$$V_START$$$");

    u8 end[77 + 1];
    end[77] = 0xEE;
    end_record_write(end);
    // Eleven characters and their NUL, which counts as part of the name, as the last check shows.
    EXPECT_EQ(0, std::memcmp(end, "$$$V_END$$$\0", 12));
    for (u32 i = 12; i < 77; ++i) EXPECT_EQ(end[i], 0) << i;
    EXPECT_EQ(end[77], 0xEE);
    EXPECT_TRUE(is_end_record_name(end));
    end[11] = 'X'; // the name only begins like the end record's
    EXPECT_FALSE(is_end_record_name(end));
}

} // namespace
