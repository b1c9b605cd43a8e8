// The whole file's CRC-64: the standard check value, xz's value for the same bytes, and every
// way the processor offers against the table alone over lengths and alignments.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/crc64.h"
#include "support/temp_dir.h"

namespace {

u64 crc_of(const Crc64Tables& tables, const std::vector<u8>& bytes, std::size_t from = 0,
           std::size_t count = std::string::npos) {
    if (count == std::string::npos) count = bytes.size() - from;
    return crc64_update(&tables, 0, bytes.data() + from, u32(count));
}

Crc64Tables table_only(Crc64Tables tables) {
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    tables.carryless = false;
#endif
    return tables;
}

} // namespace

TEST(Crc64, CheckValueOfTheXzVariant) {
    Crc64Tables tables;
    crc64_fill_tables(&tables);
    const std::string check = "123456789";
    for (const Crc64Tables& way : {tables, table_only(tables)}) {
        EXPECT_EQ(crc64_update(&way, 0, reinterpret_cast<const u8*>(check.data()), 9),
                  0x995DC9BBDF1939FAull);
        EXPECT_EQ(crc64_update(&way, 0, nullptr, 0), 0u);
    }
}

// xz stores the CRC-64 of what it compressed (--check=crc64) and lists it with -lvv.
TEST(Crc64, AgreesWithXz) {
    TempDir dir;
    std::vector<u8> bytes(200003);
    std::mt19937 random(5);
    for (u8& byte : bytes) byte = u8(random());
    std::FILE* file = std::fopen((dir / "data").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const std::string command = "xz --check=crc64 -c '" + dir / "data" + "' > '" + dir / "d.xz" +
                                "' && xz --robot -lvv '" + dir / "d.xz" +
                                "' | awk -F'\\t' '$1 == \"block\" { print $11 }'";
    std::FILE* listing = popen(command.c_str(), "r");
    ASSERT_NE(listing, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, listing), nullptr);
    pclose(listing);
    Crc64Tables tables;
    crc64_fill_tables(&tables);
    EXPECT_EQ(crc_of(tables, bytes), std::stoull(line, nullptr, 16));
}

// The folding takes whole blocks from 64 bytes on, four at a time from 128; every length and
// start around those limits, and a running CRC carried over pieces of any size.
TEST(Crc64, FoldingAgreesWithTheTableAtEveryLengthAndAlignment) {
    Crc64Tables tables;
    crc64_fill_tables(&tables);
    const Crc64Tables table = table_only(tables);
    std::vector<u8> bytes(4096 + 64);
    std::mt19937 random(9);
    for (u8& byte : bytes) byte = u8(random());
    for (std::size_t from = 0; from < 17; ++from)
        for (std::size_t count = 0; count <= 600; ++count)
            ASSERT_EQ(crc_of(tables, bytes, from, count), crc_of(table, bytes, from, count))
                << from << " " << count;
    const u64 whole = crc_of(table, bytes);
    EXPECT_EQ(crc_of(tables, bytes), whole);
    for (std::size_t piece : {1u, 63u, 64u, 100u, 1000u}) {
        u64 crc = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            crc = crc64_update(&tables, crc, bytes.data() + at,
                               u32(std::min(piece, bytes.size() - at)));
        EXPECT_EQ(crc, whole) << piece;
    }
}
