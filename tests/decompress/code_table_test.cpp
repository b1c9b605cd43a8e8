#include <vector>

#include "decompress/code_table.h"
#include "stream_file.h"

namespace {

class CodeTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(decoder_alloc()); }
};

} // namespace

TEST_F(CodeTable, ShortCodesFillTableRanges) {
    std::vector<u8> lengths(19, 0);
    lengths[0] = 2;
    lengths[1] = 1;
    lengths[2] = 3;
    lengths[3] = 3;
    // Nodes are numbered from the symbol count, here 19, so the first node taken would overwrite
    // this marker.
    zero_child[19] = 0xBEEF;
    ASSERT_TRUE(build_code_table(19, lengths.data(), 8, small_table));
    for (int i = 0; i < 256; ++i) {
        u16 expected = i < 128 ? 1 : i < 192 ? 0 : i < 224 ? 2 : 3;
        ASSERT_EQ(small_table[i], expected) << i;
    }
    EXPECT_EQ(zero_child[19], 0xBEEF); // no tree node taken
}

TEST_F(CodeTable, LongCodesGrowTreesBelowTheTable) {
    // Lengths 1, 2, ..., 15, 16, 16: symbol k has k ones and a zero, the last two take 16 bits.
    std::vector<u8> lengths(510, 0);
    for (int s = 0; s < 15; ++s) lengths[std::size_t(s)] = u8(s + 1);
    lengths[15] = 16;
    lengths[16] = 16;
    ASSERT_TRUE(build_code_table(510, lengths.data(), 12, litlen_table));
    EXPECT_EQ(litlen_table[0], 0);      // code 0
    EXPECT_EQ(litlen_table[0x800], 1);  // code 10
    EXPECT_EQ(litlen_table[0xFFE], 11); // code 1111 1111 1110
    // 1111 1111 1111 leads into the tree: 13 to 16-bit codes of symbols 12-16.
    u16 node = litlen_table[0xFFF];
    ASSERT_GE(node, 510);
    // Walk bits 3, 2, 1, 0 of the 16-bit code 1111 1111 1111 1111 (symbol 16).
    u16 s = node;
    // A value below 510 is a symbol and ends the walk; from 510 up it is another node.
    for (int level = 0; level < 4 && s >= 510; ++level) s = one_child[s];
    EXPECT_EQ(s, 16);
    s = node;
    for (int level = 0; level < 3; ++level) s = one_child[s];
    EXPECT_EQ(zero_child[s], 15);    // 1111 1111 1111 1110
    EXPECT_EQ(zero_child[node], 12); // 1111 1111 1111 0
}

TEST_F(CodeTable, DamagedSetsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<u8> lengths;
    };
    const Case table[] = {
        {"a length above 16", {1, 17, 2}},
        // Over a code that is complete without them, and in each place the tally reads.
        {"a length above 16 first", {17, 1, 1}},
        {"a length above 16 last, the set's odd one out",
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17}},
        {"over-full", {1, 1, 1}},
        {"incomplete", {1, 2}},
        {"no codes at all", {0, 0, 0}},
        {"over-full only when summed without overflow", std::vector<u8>(19, 1)},
    };
    for (const Case& entry : table) {
        std::vector<u8> lengths = entry.lengths;
        lengths.resize(19, 0);
        for (int i = 0; i < 256; ++i) small_table[i] = 0x5A5A;
        EXPECT_FALSE(build_code_table(19, lengths.data(), 8, small_table)) << entry.what;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(small_table[i], 0x5A5A) << entry.what;
    }
}
