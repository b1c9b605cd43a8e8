#include "compress/polish.h"

#include "compress/bit_writer.h"
#include "compress/block_writer.h"
#include "compress/match_tree.h"
#include "compress/optimal_parse.h"

namespace compress {

namespace {

// The passes settle where a parse and the codes made from it suit each other, which is not
// always the smallest such pair for a block. Each block's bytes are parsed again from the prices
// of its smallest parse yet, moved a little at random, then once more from the prices that parse
// gives; the parse that writes the block smallest is kept, and the next trial starts from it. The
// moves are the same on every run, so the same input gives the same stream.
constexpr int polish_trials = 4;
constexpr double polish_move = 0.2; // prices moved by up to ±10%
// Blocks of more bytes than this are left as they are: their matches would be kept in memory
// (56 bytes a byte), and such blocks are mostly long matches with little to choose.
constexpr std::size_t polish_bytes = std::size_t(128) << 10;

// A block's written size with Huffman's code lengths; the costlier choice of lengths is left for
// the final writing.
std::size_t block_size_estimate(const std::vector<Token>& tokens) {
    BitWriter out;
    write_block(out, tokens.data(), tokens.size(), false);
    return out.bits();
}

} // namespace

std::vector<Token> polished(const std::vector<std::uint8_t>& data, const std::vector<Token>& tokens,
                            std::vector<std::size_t>* ends, const ProgressSpan& progress) {
    std::vector<Token> out;
    out.reserve(tokens.size());
    std::vector<std::size_t> new_ends;
    MatchTree finder(data.data(), data.size(), 256);
    std::vector<MatchTree::ClassMatches> matches;
    ParseState state;
    std::size_t token = 0, begin = 0;
    std::uint32_t random = 0x9e3779b9u;
    auto moved = [&](float price) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return float(price * (1 + polish_move * (double(random >> 8) / double(1u << 24) - 0.5)));
    };
    for (std::size_t end : *ends) {
        progress.at(begin, data.size());
        std::size_t first = token, size = 0;
        for (; token < end; ++token)
            size += tokens[token].symbol < 256 ? 1 : tokens[token].symbol - 253u;
        std::vector<Token> best(tokens.begin() + std::ptrdiff_t(first),
                                tokens.begin() + std::ptrdiff_t(end));
        if (size <= polish_bytes) {
            matches.resize(size);
            for (std::size_t i = 0; i < size; ++i) finder.find(begin + i, &matches[i]);
            std::size_t best_bits = block_size_estimate(best);
            for (int trial = 0; trial < polish_trials; ++trial) {
                Prices prices = prices_of(best.data(), best.size());
                for (float& price : prices.litlen) price = moved(price);
                for (float& price : prices.position) price = moved(price);
                std::vector<Token> parse =
                    parse_stretch(data.data() + begin, size, matches, prices, state);
                for (int again = 0; again < 2 && parse.size() <= max_block_symbols; ++again) {
                    std::size_t bits = block_size_estimate(parse);
                    if (bits < best_bits) {
                        best_bits = bits;
                        best = parse;
                    }
                    if (again == 0)
                        parse = parse_stretch(data.data() + begin, size, matches,
                                              prices_of(parse.data(), parse.size()), state);
                }
            }
        } else {
            for (std::size_t i = 0; i < size; ++i) finder.skip(begin + i);
        }
        out.insert(out.end(), best.begin(), best.end());
        new_ends.push_back(out.size());
        begin += size;
    }
    *ends = std::move(new_ends);
    return out;
}

} // namespace compress
