#include "compress/lh5_encoder.h"

#include <algorithm>

#include "compress/bit_writer.h"
#include "compress/block_split.h"
#include "compress/block_writer.h"
#include "compress/lazy_parse.h"
#include "compress/optimal_parse.h"
#include "compress/polish.h"
#include "lh5/crc16.h"

namespace compress {

namespace {

// The headers' weight in the finer of the two cuts --best tries.
constexpr double finer_weight = 0.65;

// Parses the data anew, each pass priced by the codes its blocks had in the pass before.
std::vector<Token> reparsed(const std::vector<std::uint8_t>& data, std::vector<Token> tokens,
                            double header_weight, int passes, const ProgressSpan& progress = {}) {
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<PricedRegion> regions;
        std::size_t token = 0, position = 0;
        for (std::size_t end : fitted_block_ends(tokens, header_weight)) {
            regions.push_back({position, prices_of(tokens.data() + token, end - token)});
            for (; token < end; ++token)
                position += tokens[token].symbol < 256 ? 1 : tokens[token].symbol - 253u;
        }
        if (regions.empty()) regions.push_back({0, prices_of(tokens.data(), tokens.size())});
        tokens = parse_optimal(data, regions, progress.part(double(pass) / passes, 1.0 / passes));
    }
    return tokens;
}

std::vector<std::uint8_t> written(const std::vector<Token>& tokens,
                                  const std::vector<std::size_t>& ends, bool thorough) {
    BitWriter out;
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        write_block(out, tokens.data() + begin, end - begin, thorough);
        begin = end;
    }
    return out.finish();
}

// --best over one segment, its blocks written on from where the stream has come.
void write_best(BitWriter& out, const std::vector<std::uint8_t>& data, const ProgressSpan& whole) {
    std::vector<Token> tokens = parse_lazy(data, whole.part(0, 0.03));
    // Blocks cut by their estimated size suit code; text-like data gains from blocks cut
    // finer than the estimate says. One pass with each shows which the data is.
    double weight = 1;
    std::vector<Token> coarser = reparsed(data, tokens, 1, 1, whole.part(0.03, 0.2));
    std::vector<Token> finer = reparsed(data, tokens, finer_weight, 1, whole.part(0.23, 0.2));
    if (written(finer, fitted_block_ends(finer, finer_weight), true).size() <
        written(coarser, fitted_block_ends(coarser, 1), true).size()) {
        weight = finer_weight;
        tokens = std::move(finer);
    } else {
        tokens = std::move(coarser);
    }
    tokens = reparsed(data, std::move(tokens), weight, 2, whole.part(0.45, 0.4));
    std::vector<std::size_t> ends = fitted_block_ends(tokens, weight);
    tokens = polished(data, tokens, &ends, whole.part(0.85, 0.13));
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        write_block(out, tokens.data() + begin, end - begin, true);
        begin = end;
    }
}

std::uint16_t crc16_of(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    static const Crc16Tables tables = [] {
        Crc16Tables filled;
        crc16_fill_tables(&filled);
        return filled;
    }();
    return crc16_update(&tables, crc, bytes, std::uint32_t(count));
}

} // namespace

EncodedInput encode_lh5_stream(const ReadInput& read, std::uint64_t expected,
                               const WriteOutput& write, const EncodeOptions& options,
                               const EncodeProgress& progress) {
    // The stages' shares of the time, as measured on text and binary files of 16 MiB.
    const ProgressSpan whole{&progress, 0, 1};
    EncodedInput result;
    auto counted = [&](std::uint8_t* into, std::size_t capacity) {
        // Pieces a u32 count holds, for the CRC.
        std::size_t n = read(into, std::min<std::size_t>(capacity, std::size_t(1) << 30));
        result.crc = crc16_of(result.crc, into, n);
        result.size += n;
        return n;
    };
    auto out = [&](const std::vector<std::uint8_t>& bytes) {
        if (!bytes.empty()) write(bytes.data(), bytes.size());
        result.packed += bytes.size();
    };
    if (options.best) {
        // The priced parse holds several times its input: it sees a segment at a time.
        const std::size_t best_segment = std::max<std::size_t>(options.best_segment, 1);
        BitWriter bits;
        std::vector<std::uint8_t> segment;
        std::uint64_t begun = 0;
        for (bool ended = false; !ended;) {
            // Grown a megabyte at a time, so that a small input costs no more than it is.
            segment.clear();
            std::size_t size = 0;
            while (size < best_segment) {
                if (size == segment.size())
                    segment.resize(std::min(best_segment, size + (std::size_t(1) << 20)));
                std::size_t n = counted(segment.data() + size, segment.size() - size);
                if (n == 0) {
                    ended = true;
                    break;
                }
                size += n;
            }
            segment.resize(size);
            if (size == 0 && begun > 0) break;
            auto share = [&](std::uint64_t at) {
                return expected == 0 ? 1.0 : std::min(1.0, double(at) / double(expected));
            };
            double from = begun == 0 ? 0 : share(begun), to = std::max(from, share(begun + size));
            write_best(bits, segment, whole.part(from, to - from));
            out(bits.take_bytes());
            begun += size;
        }
        out(bits.finish());
    } else {
        BitWriter bits;
        StreamedBlockEnds blocks(coarse_chunk_tokens);
        auto write_blocks = [&](const Token* tokens, std::size_t count) {
            write_block(bits, tokens, count, false);
            out(bits.take_bytes());
        };
        parse_lazy_stream(
            counted, expected,
            [&](const Token* tokens, std::size_t count) {
                blocks.add(tokens, count, write_blocks);
            },
            whole.part(0, 0.9));
        blocks.finish(write_blocks);
        out(bits.finish());
    }
    whole.at(1, 1);
    return result;
}

ReadInput memory_reader(const std::vector<std::uint8_t>& data) {
    return [&data, at = std::size_t(0)](std::uint8_t* into, std::size_t capacity) mutable {
        std::size_t n = std::min(capacity, data.size() - at);
        std::copy_n(data.data() + at, n, into);
        at += n;
        return n;
    };
}

std::vector<std::uint8_t> encode_lh5(const std::vector<std::uint8_t>& data,
                                     const EncodeOptions& options, const EncodeProgress& progress) {
    std::vector<std::uint8_t> stream;
    encode_lh5_stream(
        memory_reader(data), data.size(),
        [&](const std::uint8_t* bytes, std::size_t count) {
            stream.insert(stream.end(), bytes, bytes + count);
        },
        options, progress);
    return stream;
}

} // namespace compress
