#include "compress/optimal_parse.h"

#include <algorithm>

#include "compress/huffman.h"

namespace compress {

Prices prices_of(const Token* tokens, std::size_t count) {
    std::vector<std::uint32_t> litlen(litlen_symbols, 0), position(position_symbols, 0);
    for (std::size_t i = 0; i < count; ++i) {
        ++litlen[tokens[i].symbol];
        if (tokens[i].symbol >= 256) ++position[std::size_t(position_of(tokens[i].distance))];
    }
    // Every symbol counts once more, so that none is free of cost or unreachable.
    for (auto& f : litlen) f = f * 16 + 1;
    for (auto& f : position) f = f * 16 + 1;
    std::vector<std::uint8_t> litlen_lengths = limited_code_lengths(litlen, max_code_length);
    std::vector<std::uint8_t> position_lengths = limited_code_lengths(position, max_code_length);
    Prices prices;
    for (int s = 0; s < litlen_symbols; ++s) prices.litlen[s] = litlen_lengths[std::size_t(s)];
    for (int p = 0; p < position_symbols; ++p)
        prices.position[p] = float(position_lengths[std::size_t(p)] + (p > 1 ? p - 1 : 0));
    return prices;
}

namespace {

// Prices every step from position i of the stretch: its literal, and each length of the matches
// found there at the cheapest distance class that reaches it. Returns the longest match.
int relax(ParseState& state, std::size_t i, std::uint8_t literal_byte,
          const MatchTree::ClassMatches& found, int reach, const Prices& prices) {
    double here = state.cost[i];
    double literal = here + prices.litlen[literal_byte];
    if (literal < state.cost[i + 1]) {
        state.cost[i + 1] = literal;
        state.step_length[i + 1] = 1;
    }
    // Classes by their reach here, longest first.
    int order[position_symbols], reaches[position_symbols];
    int classes = 0;
    for (int c = 0; c < position_symbols; ++c) {
        int length = std::min(int(found.length[c]), reach);
        if (length < min_match) continue;
        int at = classes++;
        for (; at > 0 && reaches[at - 1] < length; --at) {
            order[at] = order[at - 1];
            reaches[at] = reaches[at - 1];
        }
        order[at] = c;
        reaches[at] = length;
    }
    // Down from the longest, each run of lengths that the same classes reach priced at the
    // cheapest of them.
    double* cost = state.cost.data() + i;
    std::uint16_t* step_length = state.step_length.data() + i;
    std::uint16_t* step_distance = state.step_distance.data() + i;
    const float* length_price = prices.litlen + 253;
    float position = 3e38f;
    int distance = 0;
    for (int next = 0; next < classes; ++next) {
        if (prices.position[order[next]] < position) {
            position = prices.position[order[next]];
            distance = found.distance[order[next]];
        }
        int shortest = next + 1 < classes ? reaches[next + 1] + 1 : min_match;
        double base = here + double(position);
        for (int length = reaches[next]; length >= shortest; --length) {
            double total = base + double(length_price[length]);
            if (total < cost[length]) {
                cost[length] = total;
                step_length[length] = std::uint16_t(length);
                step_distance[length] = std::uint16_t(distance);
            }
        }
    }
    return classes > 0 ? reaches[0] : 0;
}

// A match at least this long is taken as it stands: the positions it covers are not priced one
// by one.
constexpr int long_match = 192;

// Appends the tokens of the cheapest path through the stretch.
void append_path(const ParseState& state, const std::uint8_t* stretch, std::size_t size,
                 std::vector<Token>* tokens) {
    std::size_t first = tokens->size();
    for (std::size_t at = size; at > 0;) {
        std::size_t length = state.step_length[at];
        if (length == 1) {
            tokens->push_back({stretch[at - 1], 0});
        } else {
            tokens->push_back({std::uint16_t(length + 253), state.step_distance[at]});
        }
        at -= length;
    }
    std::reverse(tokens->begin() + std::ptrdiff_t(first), tokens->end());
}

// The data is parsed a piece at a time, tokens ending on each piece's end, so that the parse's
// state (12 bytes a byte) stays small whatever the size; a match cut at a piece's end costs a few
// bits a megabyte.
constexpr std::size_t parse_piece = std::size_t(1) << 20;

} // namespace

std::vector<Token> parse_optimal(const std::vector<std::uint8_t>& data,
                                 const std::vector<PricedRegion>& regions,
                                 const ProgressSpan& progress) {
    const std::size_t n = data.size();
    std::size_t region = 0;
    ParseState state;
    // The tree finds nearly every match in the window at this depth: on binary data 0.3% smaller
    // than hash chains 256 deep, and faster.
    MatchTree finder(data.data(), n, 256);
    MatchTree::ClassMatches found;
    std::vector<Token> tokens;
    for (std::size_t begin = 0; begin < n; begin += parse_piece) {
        progress.at(begin, n);
        const std::size_t size = std::min(parse_piece, n - begin);
        state.reset(size);
        for (std::size_t i = 0; i < size; ++i) {
            while (region + 1 < regions.size() && regions[region + 1].begin <= begin + i) ++region;
            finder.find(begin + i, &found);
            int reach = int(std::min<std::size_t>(max_match, size - i));
            int longest = relax(state, i, data[begin + i], found, reach, regions[region].prices);
            if (longest >= long_match) {
                std::size_t end = i + std::size_t(longest);
                for (std::size_t j = i + 1; j < end; ++j) {
                    state.cost[j] = 1e300;
                    finder.skip(begin + j);
                }
                i = end - 1;
            }
        }
        append_path(state, data.data() + begin, size, &tokens);
    }
    return tokens;
}

// The cheapest parse of one block's bytes, from the matches kept for them.
std::vector<Token> parse_stretch(const std::uint8_t* stretch, std::size_t size,
                                 const std::vector<MatchTree::ClassMatches>& matches,
                                 const Prices& prices, ParseState& state) {
    state.reset(size);
    for (std::size_t i = 0; i < size; ++i) {
        int reach = int(std::min<std::size_t>(max_match, size - i));
        int longest = relax(state, i, stretch[i], matches[i], reach, prices);
        if (longest >= long_match) {
            std::size_t end = i + std::size_t(longest);
            for (std::size_t j = i + 1; j < end; ++j) state.cost[j] = 1e300;
            i = end - 1;
        }
    }
    std::vector<Token> tokens;
    append_path(state, stretch, size, &tokens);
    return tokens;
}

} // namespace compress
