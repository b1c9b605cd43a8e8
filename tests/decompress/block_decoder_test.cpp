// Hand-built streams: the stream format's corners and its damaged forms.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "support/lh5_stream.h"

namespace {

// Decodes `size` bytes in chunks as extraction asks for them; empty when the stream is damaged.
std::vector<u8> decode(const pack::Bytes& stream, u32 size, u32 chunk = ring_size) {
    MemoryStream source(stream);
    source.start(u32(stream.size()));
    std::vector<u8> out;
    while (out.size() < size) {
        u32 n = std::min<u32>(chunk, size - u32(out.size()));
        if (!decode_chunk(n, ring_buffer)) return {};
        out.insert(out.end(), ring_buffer, ring_buffer + n);
    }
    return out;
}

const SmallSet one_codelen{{}, 0};  // code-length set with the single symbol 0
const SmallSet one_position{{}, 0}; // position set with the single symbol 0: d = 0 always

// A code-length set that can code lengths 1 to 16 and the three zero forms: 19 symbols of
// length 4 or 5 (a flat code).
SmallSet all_codelens() {
    std::vector<int> used(19);
    std::iota(used.begin(), used.end(), 0);
    return SmallSet{flat_lengths(19, used)};
}

// Position lengths: every position symbol with a flat code.
SmallSet all_positions() {
    std::vector<int> used(14);
    std::iota(used.begin(), used.end(), 0);
    return SmallSet{flat_lengths(14, used)};
}

LitlenSet litlen_over(const std::vector<int>& used) {
    return LitlenSet{flat_lengths(510, used)};
}

// A code-length set of symbols 2 (a run of 20 or more zeros) and 3 (length 1), both of length 1:
// coded 0 and 1.
void runs_and_ones(BitWriter& bits) {
    bits.put(4, 5);
    bits.put(0, 3);
    bits.put(0, 3);
    bits.put(1, 3);
    bits.put(0, 2); // zero run field
    bits.put(1, 3);
}

} // namespace

TEST(BlockDecoder, SingleSymbolSetsTakeNoBitsPerSymbol) {
    BitWriter bits;
    BlockWriter(bits).block(1000, one_codelen, LitlenSet{{}, 65}, one_position, {});
    EXPECT_EQ(bits.bit_count(), 52u);
    EXPECT_EQ(decode(bits.bytes(), 1000), std::vector<u8>(1000, 65));
}

TEST(BlockDecoder, ASymbolCountOf0Means65536) {
    BitWriter bits;
    BlockWriter(bits).block(0, one_codelen, LitlenSet{{}, 'a'}, one_position, {});
    BlockWriter(bits).block(1, one_codelen, LitlenSet{{}, 'b'}, one_position, {});
    std::vector<u8> expected(65536, 'a');
    expected.push_back('b');
    EXPECT_EQ(decode(bits.bytes(), 65537), expected);
}

TEST(BlockDecoder, LiteralsAndMatchesAtTheirLimits) {
    std::vector<int> used = {'a', 'b', 'c', 256, 509, 300};
    std::vector<Symbol> symbols = {{'a'},    {'b'}, {'c'}, {256, 2}, // abc + abc: 3 bytes, 3 back
                                   {509, 0},                         // 256 x 'c' from 1 back
                                   {300, 1}};                        // 47 x 'c' from 2 back
    BitWriter bits;
    BlockWriter(bits).block(u16(symbols.size()), all_codelens(), litlen_over(used), all_positions(),
                            symbols);
    std::string expected = "abcabc" + std::string(256, 'c') + std::string(47, 'c');
    std::vector<u8> out = decode(bits.bytes(), u32(expected.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST(BlockDecoder, ALiteralAndA256ByteMatchFromDistance0Give257EqualBytes) {
    BitWriter bits;
    BlockWriter(bits).block(2, all_codelens(), litlen_over({'z', 509}), one_position,
                            {{'z'}, {509, 0}});
    EXPECT_EQ(decode(bits.bytes(), 257), std::vector<u8>(257, 'z'));
}

TEST(BlockDecoder, DistancesReachTheWholeWindowAcrossChunks) {
    // 8192 distinct-ish bytes, then matches reaching 8192 and 4096 + 1 bytes back.
    std::vector<int> used(256);
    std::iota(used.begin(), used.end(), 0);
    used.push_back(256 + 5);   // 8 bytes
    used.push_back(256 + 253); // 256 bytes
    std::vector<Symbol> symbols;
    std::vector<u8> expected;
    for (int i = 0; i < 8192; ++i) {
        u8 byte = u8((i * 7) ^ (i >> 8));
        symbols.push_back({byte});
        expected.push_back(byte);
    }
    auto match = [&](u16 litlen, u16 distance) {
        symbols.push_back({litlen, distance});
        for (int i = 0; i < litlen - 253; ++i)
            expected.push_back(expected[expected.size() - distance - 1]);
    };
    match(256 + 5, 8191);   // from 8192 back: the byte of the last chunk now being replaced
    match(256 + 253, 4096); // a match that runs over the chunk boundary below
    match(256 + 5, 0);
    match(256 + 5, 1);
    match(256 + 5, 2);
    match(256 + 5, 3);
    BitWriter bits;
    BlockWriter(bits).block(u16(symbols.size()), all_codelens(), litlen_over(used), all_positions(),
                            symbols);
    EXPECT_EQ(decode(bits.bytes(), u32(expected.size())), expected);
    // A size that ends inside the match that crosses the chunk boundary.
    std::vector<u8> first = decode(bits.bytes(), 8192 + 10);
    EXPECT_EQ(first, std::vector<u8>(expected.begin(), expected.begin() + 8192 + 10));
}

TEST(BlockDecoder, MatchesThatOverlapTheirOwnOutputRepeatTheirPattern) {
    // Every distance from 1 to 20 bytes back with lengths around the copies' widths (8, 16)
    // and the longest, each behind fresh literals: a match shorter than its distance copies,
    // a longer one repeats what it has just written.
    const u16 lengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 33, 256};
    std::vector<int> used(256);
    std::iota(used.begin(), used.end(), 0);
    for (u16 length : lengths) used.push_back(253 + length);
    std::vector<Symbol> symbols;
    std::vector<u8> expected;
    u8 next_literal = 0;
    for (u16 distance = 1; distance <= 20; ++distance) {
        for (u16 length : lengths) {
            for (u16 i = 0; i < distance; ++i) {
                symbols.push_back({next_literal});
                expected.push_back(next_literal);
                next_literal = u8(next_literal * 5 + 3);
            }
            symbols.push_back({u16(253 + length), u16(distance - 1)});
            for (u16 i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - distance]);
        }
    }
    BitWriter bits;
    BlockWriter(bits).block(u16(symbols.size()), all_codelens(), litlen_over(used), all_positions(),
                            symbols);
    // 9,460 bytes: the chunk's end cuts one of the matches.
    EXPECT_EQ(decode(bits.bytes(), u32(expected.size())), expected);
}

TEST(BlockDecoder, MatchesEndAtEveryPlaceNearAChunksEnd) {
    // A match of each length and distance (around the copies' widths, 16 and 32, and far)
    // ending at every byte from 20 before a chunk's end to 20 behind it: copied whole, short
    // of the chunk's end by less than a word, or cut by it. A block a case, behind literals.
    std::vector<int> used(510);
    std::iota(used.begin(), used.end(), 0);
    std::vector<u8> expected;
    BitWriter bits;
    u32 seed = 12345;
    for (u16 length : {3, 40, 256})
        for (u16 distance : {15, 31, 32, 1000}) // copied from distance + 1 back
            for (int past_end = -20; past_end <= 20; ++past_end) {
                std::vector<Symbol> symbols;
                size_t first_end = expected.size() + length - past_end;
                size_t chunk_end = (first_end + ring_size - 1) / ring_size * ring_size;
                while (expected.size() + length != chunk_end + past_end) {
                    seed = seed * 1103515245u + 12345u;
                    u8 byte = u8(seed >> 16);
                    symbols.push_back({byte});
                    expected.push_back(byte);
                }
                symbols.push_back({u16(253 + length), distance});
                for (u16 k = 0; k < length; ++k)
                    expected.push_back(expected[expected.size() - distance - 1]);
                // Not the block's last symbols, which the decoder may take more carefully.
                for (u8 byte : {'x', 'y', 'z'}) {
                    symbols.push_back({byte});
                    expected.push_back(byte);
                }
                BlockWriter(bits).block(u16(symbols.size()), all_codelens(), litlen_over(used),
                                        all_positions(), symbols);
            }
    EXPECT_EQ(decode(bits.bytes(), u32(expected.size())), expected);
}

TEST(BlockDecoder, LargeBlocksOfShortAndLongLiteralCodesAndMatches) {
    // Blocks of 30,000 symbols: literal codes of 2 to 16 bits (runs of short ones, short ones
    // beside codes past the table's index) and matches among them, over chunks and read buffers
    // whose ends cut every kind of step. Two such blocks, so the second's tables replace the
    // first's.
    std::vector<u8> lengths(510, 0);
    const std::string literals = "abcdefghijklmnop"; // lengths 2, 3, ..., 16, 16
    for (size_t k = 0; k < literals.size(); ++k) lengths[u8(literals[k])] = u8(k < 15 ? k + 2 : 16);
    lengths[256 + 5] = 2; // 8 bytes
    lengths[256] = 3;     // 3 bytes
    lengths[300] = 4;     // 47 bytes
    lengths[509] = 4;     // 256 bytes
    std::vector<u8> expected;
    BitWriter bits;
    u32 seed = 2027;
    for (int block = 0; block < 2; ++block) {
        std::vector<Symbol> symbols;
        while (symbols.size() < 30000) {
            seed = seed * 1103515245u + 12345u;
            u32 pick = seed >> 16;
            if (pick % 8 != 0 || expected.size() < 300) {
                // Mostly the short literals, now and then one of the long ones.
                u8 byte = u8(literals[pick % 97 < 90 ? (pick / 8) % 6 : 6 + (pick / 8) % 10]);
                symbols.push_back({byte});
                expected.push_back(byte);
                continue;
            }
            static const u16 matches[4] = {256 + 5, 256, 300, 509};
            u16 litlen = matches[(pick / 8) % 4];
            u16 distance = u16((pick / 32) % std::min<size_t>(expected.size(), 8192));
            symbols.push_back({litlen, distance});
            for (u16 i = 0; i < litlen - 253; ++i)
                expected.push_back(expected[expected.size() - distance - 1]);
        }
        BlockWriter(bits).block(u16(symbols.size()), all_codelens(), LitlenSet{lengths},
                                all_positions(), symbols);
    }
    EXPECT_EQ(decode(bits.bytes(), u32(expected.size())), expected);
}

TEST(BlockDecoder, PositionCodesLongerThanTheTableIndexWalkTheTree) {
    // Position lengths 1, 2, ..., 13, 13: symbols 8 to 13 have codes past the table's 8 bits,
    // and every symbol gives a match at the near and the far end of its distances.
    SmallSet positions{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13}};
    std::vector<int> used(256);
    std::iota(used.begin(), used.end(), 0);
    used.push_back(256 + 4);
    std::vector<Symbol> symbols;
    std::vector<u8> expected;
    for (int i = 0; i < 8192; ++i) {
        u8 byte = u8(i * 7 + i / 251);
        symbols.push_back({byte});
        expected.push_back(byte);
    }
    for (u16 p = 0; p < 14; ++p) {
        u16 low = p == 0 ? 0 : u16(1u << (p - 1));
        u16 high = p == 0 ? 0 : u16((1u << p) - 1);
        for (u16 distance : {low, high}) {
            symbols.push_back({256 + 4, distance});
            for (int i = 0; i < 7; ++i)
                expected.push_back(expected[expected.size() - distance - 1]);
        }
    }
    BitWriter bits;
    BlockWriter(bits).block(u16(symbols.size()), all_codelens(), litlen_over(used), positions,
                            symbols);
    EXPECT_EQ(decode(bits.bytes(), u32(expected.size())), expected);
}

TEST(BlockDecoder, SmallSetLengthsUpTo16AndSixteenBitLiteralCodes) {
    // Literal/length lengths 1 to 16 are the code-length symbols 3 to 18; these take the
    // code-length lengths 1 to 16 (the 3-bit forms, then 111 0, 111 10, ... up to 13 bits), and
    // symbol 1 (runs of zeros) the second 16.
    std::vector<u8> codelen(19, 0);
    int order[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    for (int i = 0; i < 16; ++i) codelen[std::size_t(order[i])] = u8(i + 1);
    codelen[1] = 16; // lengths 1, 2, ..., 16, 16: complete
    std::vector<u8> litlen(510, 0);
    for (int s = 0; s < 15; ++s) litlen[std::size_t('A' + s)] = u8(s + 1);
    litlen['A' + 15] = 16;
    litlen['A' + 16] = 16;
    std::vector<Symbol> symbols;
    std::string expected;
    for (int s = 16; s >= 0; --s) {
        symbols.push_back({u16('A' + s)});
        expected += char('A' + s);
    }
    BitWriter bits;
    BlockWriter(bits).block(u16(symbols.size()), SmallSet{codelen}, LitlenSet{litlen}, one_position,
                            symbols);
    std::vector<u8> out = decode(bits.bytes(), u32(expected.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST(BlockDecoder, TheZeroRunFieldIsReadAlsoWhenTheCountIsExactly3) {
    // A complete code-length set of three lengths, then the 2-bit field that must still be
    // read: were it skipped, every later field would be two bits off.
    BitWriter bits;
    bits.put(1, 16); // one symbol
    bits.put(3, 5);  // code-length count 3
    bits.put(1, 3);  // lengths 1, 2, 2
    bits.put(2, 3);
    bits.put(2, 3);
    bits.put(0, 2); // the zero run field, present
    bits.put(0, 9); // literal/length set: single symbol
    bits.put('Q', 9);
    bits.put(0, 4); // position set: single symbol 0
    bits.put(0, 4);
    EXPECT_EQ(decode(bits.bytes(), 1), std::vector<u8>{'Q'});
}

TEST(BlockDecoder, ZeroRunsOfEveryForm) {
    // The used symbols lie behind runs of 97, 24, 177 and 208 zeros: t = 2 runs, t = 1 runs
    // and single zeros all occur.
    LitlenSet litlen = litlen_over({'a', 'z', 300, 509});
    BitWriter bits;
    BlockWriter(bits).block(4, all_codelens(), litlen, one_position,
                            {{'a'}, {'z'}, {300, 0}, {509, 0}});
    std::string expected = std::string("az") + std::string(47, 'z') + std::string(256, 'z');
    std::vector<u8> out = decode(bits.bytes(), u32(expected.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);

    litlen.use_runs = false; // every zero as t = 0
    BitWriter plain;
    BlockWriter(plain).block(4, all_codelens(), litlen, one_position,
                             {{'a'}, {'z'}, {300, 0}, {509, 0}});
    out = decode(plain.bytes(), u32(expected.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST(BlockDecoder, APositionCountOf15PutsTheFifteenthLengthAside) {
    SmallSet position = all_positions();
    position.lengths.push_back(5); // entry 14: read, stored, not part of the set
    position.count = 15;
    BitWriter bits;
    BlockWriter(bits).block(3, all_codelens(), litlen_over({'x', 'y', 258}), position,
                            {{'x'}, {'y'}, {258, 1}});
    std::vector<u8> out = decode(bits.bytes(), 7);
    EXPECT_EQ(std::string(out.begin(), out.end()), "xyxyxyx");
}

TEST(BlockDecoder, DecodingStopsWhereTheSizeIsReached) {
    BitWriter bits;
    BlockWriter(bits).block(100, one_codelen, LitlenSet{{}, 'k'}, one_position, {});
    // Whatever follows the first block is not read when the size ends inside it.
    for (int i = 0; i < 64; ++i) bits.put(0xFFFF, 16);
    EXPECT_EQ(decode(bits.bytes(), 50), std::vector<u8>(50, 'k'));
}

TEST(BlockDecoder, DamagedSetsStopTheDecoding) {
    struct Case {
        const char* what;
        pack::Bytes stream;
    };
    std::vector<Case> cases;
    auto header = [](BitWriter& bits, int symbols) { bits.put(std::uint32_t(symbols), 16); };
    {
        BitWriter bits; // code-length count 20, over the set's 19
        header(bits, 1);
        bits.put(20, 5);
        for (int i = 0; i < 20; ++i) bits.put(5, 3);
        cases.push_back({"code-length count above 19", bits.bytes()});
    }
    {
        BitWriter bits;
        header(bits, 1);
        bits.put(0, 5);
        bits.put(19, 5); // single code-length symbol 19
        cases.push_back({"single code-length symbol outside its set", bits.bytes()});
    }
    {
        BitWriter bad;
        header(bad, 1);
        bad.put(0, 5);
        bad.put(0, 5);
        bad.put(0, 9);
        bad.put(510, 9); // single literal/length symbol 510
        cases.push_back({"single literal/length symbol outside its set", bad.bytes()});
    }
    {
        BitWriter bits;
        header(bits, 1);
        bits.put(0, 5);
        bits.put(0, 5);
        bits.put(0, 9);
        bits.put('a', 9);
        bits.put(0, 4);
        bits.put(14, 4); // single position symbol 14
        cases.push_back({"single position symbol outside its set", bits.bytes()});
    }
    {
        BitWriter bits;
        header(bits, 1);
        bits.put(2, 5);
        bits.put(7, 3); // length 17: 111 and ten 1 bits, then 0
        for (int i = 0; i < 10; ++i) bits.put(1, 1);
        bits.put(0, 1);
        bits.put(1, 3);
        cases.push_back({"a small-set length above 16", bits.bytes()});
    }
    {
        BitWriter bits;
        header(bits, 1);
        bits.put(2, 5);
        bits.put(1, 3); // lengths 1, 2: incomplete
        bits.put(2, 3);
        cases.push_back({"an incomplete code-length set", bits.bytes()});
    }
    {
        BitWriter bits;
        header(bits, 1);
        runs_and_ones(bits);
        bits.put(510, 9); // literal/length count 510
        bits.put(0, 1);   // t = 2 (code 0), v = 511: 531 zeros, past the set's end
        bits.put(511, 9);
        cases.push_back({"a zero run past the end of the literal/length set", bits.bytes()});
    }
    {
        BitWriter bits;
        header(bits, 1);
        bits.put(0, 5);
        bits.put(3, 5); // every literal/length code length is 1
        bits.put(511, 9);
        cases.push_back({"a literal/length count of 511", bits.bytes()});
    }
    {
        BitWriter bits;
        header(bits, 1);
        bits.put(0, 5);
        bits.put(3, 5); // every literal/length code is length 1: over-full
        bits.put(3, 9);
        cases.push_back({"an over-full literal/length set", bits.bytes()});
    }
    for (const Case& entry : cases) {
        MemoryStream source(entry.stream);
        source.start(u32(entry.stream.size()));
        EXPECT_FALSE(decode_chunk(10, ring_buffer)) << entry.what;
        EXPECT_TRUE(stream_damaged()) << entry.what;
        EXPECT_FALSE(decode_chunk(10, ring_buffer)) << entry.what << ": stays stopped";
    }
}

// Each stream is a whole block of 10 symbols but for one field just past its limit: without
// that field's own check it would decode (writing past an array, or reading from outside its
// set), so nothing else may be what refuses it.
TEST(BlockDecoder, EachSetLimitIsCheckedWhereItIsRead) {
    auto header = [](BitWriter& bits) { bits.put(10, 16); };
    // The rest of a block from the literal/length set on: every symbol 'a', which needs no bits.
    auto single_litlen_and_position = [](BitWriter& bits) {
        bits.put(0, 9);
        bits.put('a', 9);
        bits.put(0, 4);
        bits.put(0, 4);
    };
    auto padded = [](BitWriter& bits) { // the budget holds every bit the block could take
        for (int i = 0; i < 8; ++i) bits.put(0, 16);
        return bits.bytes();
    };
    struct Case {
        const char* what;
        pack::Bytes stream;
    };
    std::vector<Case> cases;
    {
        // 19 lengths that make a complete code (13 of 4 bits, 6 of 5), then a twentieth.
        BitWriter bits;
        header(bits);
        bits.put(20, 5);
        for (int i = 0; i < 20; ++i) {
            bits.put(i < 13 || i == 19 ? 4 : 5, 3);
            if (i == 2) bits.put(0, 2);
        }
        single_litlen_and_position(bits);
        cases.push_back({"a code-length count of 20", padded(bits)});
    }
    // Three single-symbol sets: no symbol takes a bit.
    auto singles = [&](u32 codelen, u32 litlen, u32 position) {
        BitWriter bits;
        header(bits);
        bits.put(0, 5);
        bits.put(codelen, 5);
        bits.put(0, 9);
        bits.put(litlen, 9);
        bits.put(0, 4);
        bits.put(position, 4);
        return padded(bits);
    };
    cases.push_back({"the single code-length symbol 19", singles(19, 'a', 0)});
    cases.push_back({"the single literal/length symbol 510", singles(0, 510, 0)});
    cases.push_back({"the single position symbol 14", singles(0, 'a', 14)});
    // Literals 0 and 1 of length 1 (a complete code), then `zeros` zeros and `ones` lengths of
    // 1, under a literal/length count of `count`; the single position symbol `position`; and
    // ten literals 0.
    auto two_literals = [&](u32 count, u32 zeros, int ones, u32 position) {
        BitWriter bits;
        header(bits);
        runs_and_ones(bits);
        bits.put(count, 9);
        bits.put(1, 1);
        bits.put(1, 1);
        bits.put(0, 1);
        bits.put(zeros - 20, 9);
        for (int i = 0; i < ones; ++i) bits.put(1, 1);
        bits.put(0, 4);
        bits.put(position, 4);
        bits.put(0, 10);
        return padded(bits);
    };
    cases.push_back({"a zero run one past the literal/length set", two_literals(510, 509, 0, 0)});
    cases.push_back(
        {"a literal/length count of 511 over a complete code", two_literals(511, 508, 1, 0)});
    for (const Case& entry : cases) {
        MemoryStream source(entry.stream);
        source.start(u32(entry.stream.size()));
        EXPECT_FALSE(decode_chunk(10, ring_buffer)) << entry.what;
        EXPECT_TRUE(stream_damaged()) << entry.what;
    }
    // The same stream with each field at its limit decodes: the cases above fail on the field.
    EXPECT_EQ(decode(two_literals(510, 508, 0, 13), 10), std::vector<u8>(10, 0));
}

// A symbol may look ahead past the stream's last byte, but not take a bit from there.
TEST(BlockDecoder, ASymbolThatTakesOneBitPastTheStreamsEndIsDamaged) {
    BitWriter bits;
    BlockWriter writer(bits);
    std::vector<Symbol> symbols;
    // Literals 'a' and 'b' of one bit each: as many as bring the stream to 1 bit past a byte.
    BitWriter probe;
    BlockWriter(probe).block(1, all_codelens(), litlen_over({'a', 'b'}), one_position, {{'a'}});
    std::size_t count = 2;
    while ((probe.bit_count() - 1 + count) % 8 != 1) ++count;
    for (std::size_t i = 0; i < count; ++i) symbols.push_back({u16(i % 2 == 0 ? 'b' : 'a')});
    symbols.back() = {'a'}; // coded 0: the zero fill would give it too
    writer.block(u16(count), all_codelens(), litlen_over({'a', 'b'}), one_position, symbols);
    ASSERT_EQ(bits.bit_count() % 8, 1u);
    pack::Bytes stream = bits.bytes();
    std::vector<u8> expected;
    for (const Symbol& symbol : symbols) expected.push_back(u8(symbol.litlen));
    EXPECT_EQ(decode(stream, u32(count)), expected); // whole
    stream.pop_back();
    EXPECT_TRUE(decode(stream, u32(count)).empty()); // its last bit past the end
}
