// Every stream the encoder writes decodes with our decoder and with lhasa and 7-Zip.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "compress/huffman.h"
#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "decompress/extract.h"
#include "pack/lzh_writer.h"
#include "platform/posix/host.h"
#include "support/jlha_streams.h"
#include "support/temp_dir.h"

namespace {

struct Input {
    std::string name;
    pack::Bytes bytes;
};

// A level file's tiles: a word from a small set, a NUL and a flags byte that follows the word.
// Every three bytes recur every few dozen, so the hash chains are crowded.
pack::Bytes tiles(std::size_t size, std::mt19937& random, std::size_t words = 8) {
    const char* names[] = {"WALL", "DOOR", "KEY", "GEM", "ROCK", "DIRT", "LAVA", "ICE"};
    pack::Bytes out;
    while (out.size() < size) {
        std::size_t word = random() % words;
        for (const char* c = names[word]; *c != 0; ++c) out.push_back(std::uint8_t(*c));
        out.push_back(0);
        out.push_back(std::uint8_t(word % 4));
    }
    out.resize(size);
    return out;
}

std::vector<Input> inputs() {
    std::mt19937 random(99);
    auto noise = [&](std::size_t size) {
        pack::Bytes out(size);
        for (auto& byte : out) byte = std::uint8_t(random());
        return out;
    };
    auto binary = [&](std::size_t size) {
        pack::Bytes out(size);
        for (std::size_t i = 0; i < size; ++i)
            out[i] = std::uint8_t(i % 97 < 30 ? random() % 8 : (i * 13) ^ (i >> 6));
        return out;
    };
    pack::Bytes mixed;
    for (int part = 0; part < 10; ++part) {
        pack::Bytes piece = part % 3 == 0   ? sample_text(150000, unsigned(part))
                            : part % 3 == 1 ? binary(120000)
                                            : noise(20000);
        mixed.insert(mixed.end(), piece.begin(), piece.end());
    }
    // The same 300 bytes after exactly a window's distance, and one byte beyond it.
    auto far = [&](std::size_t distance) {
        pack::Bytes out = noise(distance);
        out.insert(out.end(), out.begin(), out.begin() + 300);
        return out;
    };
    // Rooms copied from a few layouts, a tile changed here and there.
    pack::Bytes level;
    std::vector<pack::Bytes> layouts;
    for (int i = 0; i < 4; ++i) layouts.push_back(tiles(1500, random));
    while (level.size() < 60000) {
        pack::Bytes room = layouts[random() % layouts.size()];
        for (std::size_t at = 0; at + 6 < room.size(); at += 6)
            if (random() % 15 == 0) room[at] = std::uint8_t('A' + random() % 26);
        level.insert(level.end(), room.begin(), room.end());
    }
    pack::Bytes runs;
    for (int i = 0; i < 3000; ++i)
        runs.insert(runs.end(), std::size_t(i % 300 + 1), std::uint8_t(i));
    return {{"empty", {}},
            {"one", {'x'}},
            {"two", {'x', 'y'}},
            {"text", sample_text(100000, 11)},
            {"binary", binary(100000)},
            {"zeros", pack::Bytes(300000, 0)},
            {"noise", noise(50000)},
            {"noise200k", noise(200000)}, // blocks at the 65,535-symbol limit
            {"b8191", sample_text(8191, 12)},
            {"b8192", sample_text(8192, 13)},
            {"b8193", sample_text(8193, 14)},
            {"b20000", binary(20000)},
            {"runs", runs},
            {"far8192", far(8192)},
            {"far8193", far(8193)},
            {"mixed", mixed},
            {"level", level}};
}

class Encoder : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        ASSERT_TRUE(drive_map('C', work.path().c_str()));
    }
    pack::Bytes decode(const pack::Bytes& stream, const pack::Bytes& original) {
        pack::Bytes payload = {std::uint8_t(original.size()), std::uint8_t(original.size() >> 8),
                               std::uint8_t(original.size() >> 16),
                               std::uint8_t(original.size() >> 24)};
        payload.insert(payload.end(), stream.begin(), stream.end());
        write_file(work / "payload", payload);
        PayloadStream file{file_open_program((work / "payload").c_str())};
        i16 result = extract_file(&file, "C:\\DECODED", u32(stream.size()), u32(original.size()),
                                  compress::crc16(original), nullptr);
        u32 at = 0;
        file_position(file.file, &at);
        file_close(file.file);
        EXPECT_EQ(result, extract_ok);
        EXPECT_EQ(at, 4 + stream.size()); // the decoder took every byte, and no more
        return result == extract_ok ? read_file(work / "decoded") : pack::Bytes{};
    }
    TempDir work;
};

// --best with segments small enough to test: the stream goes on across them.
class EncoderSegments : public Encoder {};

} // namespace

TEST(Huffman, LengthsAreLimitedAndComplete) {
    // Fibonacci frequencies give an unlimited Huffman code 30 deep.
    std::vector<std::uint32_t> frequencies;
    std::uint32_t a = 1, b = 1;
    for (int i = 0; i < 30; ++i) {
        frequencies.push_back(a);
        std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    std::vector<std::uint8_t> lengths = compress::limited_code_lengths(frequencies, 16);
    double kraft = 0;
    for (std::uint8_t length : lengths) {
        EXPECT_GE(length, 1);
        EXPECT_LE(length, 16);
        kraft += 1.0 / double(1u << length);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    EXPECT_LE(lengths.back(), lengths.front()); // the most frequent symbol is never longer
}

TEST(Huffman, LengthsCostWhatHuffmansCodeCostsWhereTheLimitAllows) {
    // Huffman's cost is the sum of every merge's weight; a limited code may cost more only
    // where the limit binds.
    auto huffman_cost = [](std::vector<std::uint64_t> weights) {
        std::uint64_t cost = 0;
        std::sort(weights.begin(), weights.end(), std::greater<>());
        while (weights.size() > 1) {
            std::uint64_t merged = weights[weights.size() - 1] + weights[weights.size() - 2];
            weights.resize(weights.size() - 2);
            cost += merged;
            weights.insert(
                std::upper_bound(weights.begin(), weights.end(), merged, std::greater<>()), merged);
        }
        return cost;
    };
    std::mt19937 random(7);
    struct Case {
        std::size_t symbols;
        std::uint32_t range; // counts 0 to range - 1, so some symbols are unused
        int limit;
    };
    for (const Case& c : {Case{3, 5, 16}, Case{19, 50, 16}, Case{510, 4000, 16}, Case{510, 2, 16},
                          Case{14, 100000, 16}, Case{40, 1u << 30, 16}, Case{40, 1u << 30, 6}}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint32_t> frequencies(c.symbols);
            std::vector<std::uint64_t> used;
            // Skewed counts: some sets need codes deeper than the limit.
            for (auto& f : frequencies) {
                f = std::uint32_t(random() % c.range) >> (random() % 24);
                if (f != 0) used.push_back(f);
            }
            if (used.size() < 3) continue;
            std::vector<std::uint8_t> lengths =
                compress::limited_code_lengths(frequencies, c.limit);
            std::uint64_t cost = 0;
            double kraft = 0;
            for (std::size_t s = 0; s < c.symbols; ++s) {
                EXPECT_EQ(lengths[s] == 0, frequencies[s] == 0);
                EXPECT_LE(lengths[s], c.limit);
                cost += std::uint64_t(frequencies[s]) * lengths[s];
                if (lengths[s] != 0) kraft += 1.0 / double(1u << lengths[s]);
            }
            EXPECT_DOUBLE_EQ(kraft, 1.0);
            std::uint64_t unlimited = huffman_cost(used);
            if (*std::max_element(lengths.begin(), lengths.end()) < c.limit)
                EXPECT_EQ(cost, unlimited) << c.symbols << " symbols, round " << round;
            else
                EXPECT_GE(cost, unlimited);
        }
    }
}

TEST_P(Encoder, RoundTripsThroughOurDecoderLhasaAnd7Zip) {
    compress::EncodeOptions options;
    options.best = GetParam();
    std::vector<pack::LzhOutMember> members;
    std::map<std::string, std::size_t> sizes;
    for (const Input& input : inputs()) {
        pack::Bytes stream = compress::encode_lh5(input.bytes, options);
        sizes[input.name] = stream.size();
        EXPECT_EQ(decode(stream, input.bytes), input.bytes) << input.name;
        if (input.name == "text" || input.name == "zeros" || input.name == "runs" ||
            input.name == "level") {
            EXPECT_LT(stream.size(), input.bytes.size() * 4 / 10) << input.name;
        }
        if (input.name == "noise") {
            EXPECT_LT(stream.size(), input.bytes.size() * 102 / 100);
        }
        pack::LzhOutMember member;
        member.name = input.name;
        member.method = "-lh5-";
        member.data = stream;
        member.original_size = u32(input.bytes.size());
        member.crc = compress::crc16(input.bytes);
        member.unix_time = 800000000;
        members.push_back(member);
    }
    // The repeat a window back is a match; one byte further it has to be spelt out.
    EXPECT_LT(sizes["far8192"] + 250, sizes["far8193"]);
    write_file(work / "all.lzh", pack::write_lzh(members));
    for (const char* tool : {"lhasa", "7z"}) {
        std::string out = work / tool;
        make_dirs(out);
        std::string command =
            std::string(tool) == "lhasa"
                ? "lhasa xqfw='" + out + "' '" + work / "all.lzh" + "'"
                : "7z x -y -bso0 -bsp0 -o'" + out + "' '" + work / "all.lzh" + "'";
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        for (const Input& input : inputs()) {
            std::string path = out + "/" + input.name;
            if (input.bytes.empty() && !file_exists(path))
                continue; // an empty member may be skipped
            EXPECT_EQ(read_file(path), input.bytes) << tool << " " << input.name;
        }
    }
}

TEST_P(Encoder, FindsARepeatFarBackBehindCrowdedChains) {
    // 4,000 bytes of tiles repeated 8,000 bytes on: every three bytes of the repeat recur a
    // hundred times and more in between, and the repeat is still a few long matches.
    std::mt19937 random(5);
    pack::Bytes once = tiles(4000, random, 4), between = tiles(4000, random, 4);
    pack::Bytes first = once;
    first.insert(first.end(), between.begin(), between.end());
    pack::Bytes repeated = first;
    repeated.insert(repeated.end(), once.begin(), once.end());
    compress::EncodeOptions options;
    options.best = GetParam();
    pack::Bytes stream = compress::encode_lh5(repeated, options);
    EXPECT_EQ(decode(stream, repeated), repeated);
    EXPECT_LT(stream.size(), compress::encode_lh5(first, options).size() + 100);
}

INSTANTIATE_TEST_SUITE_P(Levels, Encoder, ::testing::Values(false, true),
                         [](const auto& level) { return level.param ? "best" : "default"; });

TEST_P(Encoder, StreamsWhatTheWholeInputGivesWhateverThePiecesRead) {
    // Past the default level's buffer twice over, text and tiles and noise; --best keeps the
    // whole input and is slow, so it streams less.
    std::mt19937 random(17);
    pack::Bytes data = sample_text(GetParam() ? 30000 : 1500000, 21);
    pack::Bytes more = tiles(GetParam() ? 20000 : 2000000, random);
    data.insert(data.end(), more.begin(), more.end());
    for (int i = 0; i < (GetParam() ? 5000 : 800000); ++i) data.push_back(std::uint8_t(random()));
    compress::EncodeOptions options;
    options.best = GetParam();
    const pack::Bytes whole = compress::encode_lh5(data, options);
    EXPECT_EQ(decode(whole, data), data);
    for (std::size_t piece : {std::size_t(1), data.size()}) {
        std::size_t at = 0;
        pack::Bytes stream;
        compress::EncodedInput result = compress::encode_lh5_stream(
            [&](std::uint8_t* into, std::size_t capacity) {
                std::size_t n = std::min({piece, capacity, data.size() - at});
                std::copy_n(data.begin() + std::ptrdiff_t(at), n, into);
                at += n;
                return n;
            },
            data.size() / 2, // a size known wrongly misleads the progress only
            [&](const std::uint8_t* bytes, std::size_t count) {
                stream.insert(stream.end(), bytes, bytes + count);
            },
            options);
        EXPECT_EQ(stream, whole) << "pieces of " << piece;
        EXPECT_EQ(result.size, data.size());
        EXPECT_EQ(result.crc, compress::crc16(data));
        EXPECT_EQ(result.packed, whole.size());
    }
}

TEST_F(EncoderSegments, BestInSegmentsDecodesStreamsAlikeAndStaysClose) {
    std::mt19937 random(23);
    pack::Bytes data = sample_text(30000, 31);
    pack::Bytes more = tiles(20000, random);
    data.insert(data.end(), more.begin(), more.end());
    compress::EncodeOptions options;
    options.best = true;
    const pack::Bytes whole = compress::encode_lh5(data, options);
    // Segments of every kind of end: a last one short, one exactly full, one byte.
    for (std::size_t segment : {std::size_t(15000), std::size_t(25000), data.size() - 1}) {
        options.best_segment = segment;
        const pack::Bytes stream = compress::encode_lh5(data, options);
        EXPECT_EQ(decode(stream, data), data) << segment;
        // Each segment begins with no window behind it: a few repeats are spelt out again.
        EXPECT_LT(stream.size(), whole.size() * 110 / 100) << segment;
        std::size_t at = 0;
        pack::Bytes read_bytewise;
        compress::encode_lh5_stream(
            [&](std::uint8_t* into, std::size_t) {
                if (at == data.size()) return std::size_t(0);
                *into = data[at++];
                return std::size_t(1);
            },
            data.size(),
            [&](const std::uint8_t* bytes, std::size_t count) {
                read_bytewise.insert(read_bytewise.end(), bytes, bytes + count);
            },
            options);
        EXPECT_EQ(read_bytewise, stream) << segment;
    }
}
