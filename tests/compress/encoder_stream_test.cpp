// The default level's pieces over a stream: a match finder slid along a buffer finds what it
// finds over the whole input, and blocks settled as tokens arrive are the blocks chosen over all
// of them.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/block_split.h"
#include "compress/hash_chains.h"
#include "compress/lazy_parse.h"
#include "support/jlha_streams.h"

namespace {

// Text, crowded tiles, noise and runs, each long enough to fill the tables.
pack::Bytes mixed_input(std::size_t each) {
    std::mt19937 random(7);
    pack::Bytes out = sample_text(each, 3);
    const char* words[] = {"WALL", "DOOR", "KEY", "GEM"};
    while (out.size() < 2 * each) {
        for (const char* c = words[random() % 4]; *c != 0; ++c) out.push_back(std::uint8_t(*c));
        out.push_back(0);
    }
    for (std::size_t i = 0; i < each; ++i) out.push_back(std::uint8_t(random()));
    for (std::size_t i = 0; i < each; ++i) out.push_back(std::uint8_t(i / 300));
    // The text again, from beyond any window: only its own repeats match.
    pack::Bytes text = sample_text(each, 3);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

bool same_tokens(const compress::Token* a, const compress::Token* b, std::size_t count) {
    return std::equal(a, a + count, b, [](compress::Token x, compress::Token y) {
        return x.symbol == y.symbol && x.distance == y.distance;
    });
}

} // namespace

TEST(EncoderStream, SlidChainsFindTheMatchesOfTheWholeInput) {
    const pack::Bytes data = mixed_input(40000);
    compress::HashChains whole(data.data(), data.size(), 256, 128);
    // A buffer of 48 KiB sizes the tables as the whole input does; slides keep a window and a
    // margin behind, a whole number of slot tables.
    std::vector<std::uint8_t> buffer(48 << 10);
    std::size_t base = 0, size = std::min(buffer.size(), data.size());
    std::copy_n(data.begin(), size, buffer.begin());
    compress::HashChains slid(buffer.data(), size, 256, 128);
    int slides = 0;
    for (std::size_t pos = 0; pos < data.size(); ++pos) {
        if (base + size < data.size() && base + size - pos < 300) {
            std::size_t delta = (pos - base - 8704) / slid.slot_count() * slid.slot_count();
            std::copy(buffer.begin() + std::ptrdiff_t(delta), buffer.begin() + std::ptrdiff_t(size),
                      buffer.begin());
            slid.slide(delta);
            base += delta;
            size -= delta;
            std::size_t more = std::min(buffer.size() - size, data.size() - base - size);
            std::copy_n(data.begin() + std::ptrdiff_t(base + size), more,
                        buffer.begin() + std::ptrdiff_t(size));
            size += more;
            slid.extend(size);
            ++slides;
        }
        whole.insert_until(pos);
        slid.insert_until(pos - base);
        int whole_distance = -1, slid_distance = -1;
        int whole_length = whole.longest(pos, &whole_distance);
        int slid_length = slid.longest(pos - base, &slid_distance);
        ASSERT_EQ(slid_length, whole_length) << "at " << pos;
        if (whole_length > 0) {
            ASSERT_EQ(slid_distance, whole_distance) << "at " << pos;
        }
    }
    EXPECT_GE(slides, 4);
}

TEST(EncoderStream, SettledBlocksAreTheBlocksOfAllTheTokens) {
    struct Level {
        std::size_t chunk;
        double weight;
    };
    std::mt19937 random(3);
    pack::Bytes noise(300000);
    for (auto& byte : noise) byte = std::uint8_t(random());
    for (const pack::Bytes& data : {mixed_input(120000), sample_text(400000, 9), noise}) {
        const std::vector<compress::Token> tokens = compress::parse_lazy(data);
        for (Level level :
             {Level{compress::coarse_chunk_tokens, 1}, Level{compress::fine_chunk_tokens, 0.65}}) {
            const std::vector<std::size_t> expected =
                compress::block_ends(tokens, level.chunk, level.weight);
            for (std::size_t piece : {std::size_t(1), std::size_t(777), std::size_t(65536)}) {
                std::vector<std::size_t> ends;
                std::size_t at = 0;
                auto taken = [&](const compress::Token* block, std::size_t count) {
                    ASSERT_TRUE(same_tokens(block, tokens.data() + at, count)) << at;
                    at += count;
                    ends.push_back(at);
                };
                compress::StreamedBlockEnds blocks(level.chunk, 4096, level.weight);
                for (std::size_t from = 0; from < tokens.size(); from += piece)
                    blocks.add(tokens.data() + from, std::min(piece, tokens.size() - from), taken);
                blocks.finish(taken);
                EXPECT_EQ(ends, expected) << data.size() << " bytes, pieces of " << piece;
            }
        }
    }
}

TEST(EncoderStream, BlocksThatNeverSettleAreTakenWithinTheBoundInOrder) {
    // Alike everywhere, so the best cuts for every length of it run apart to its start.
    std::mt19937 random(11);
    pack::Bytes data(1500000);
    for (auto& byte : data) byte = std::uint8_t(random());
    const std::vector<compress::Token> tokens = compress::parse_lazy(data);
    std::size_t at = 0, blocks_taken = 0, most_held = 0;
    compress::StreamedBlockEnds blocks(compress::coarse_chunk_tokens, 40);
    auto taken = [&](const compress::Token* block, std::size_t count) {
        ASSERT_TRUE(same_tokens(block, tokens.data() + at, count)) << at;
        EXPECT_GT(count, 0u);
        EXPECT_LE(count, compress::max_block_symbols);
        at += count;
        ++blocks_taken;
    };
    for (std::size_t from = 0; from < tokens.size(); from += 1000) {
        blocks.add(tokens.data() + from, std::min<std::size_t>(1000, tokens.size() - from), taken);
        most_held = std::max(most_held, std::min(from + 1000, tokens.size()) - at);
    }
    blocks.finish(taken);
    EXPECT_EQ(at, tokens.size());
    EXPECT_GT(blocks_taken, tokens.size() / compress::max_block_symbols);
    // Held: the bound, a block's reach and a piece, however long the input.
    EXPECT_LE(most_held, (40 + 32) * compress::coarse_chunk_tokens + 1000);
    EXPECT_GT(tokens.size(), 4 * most_held);
}
