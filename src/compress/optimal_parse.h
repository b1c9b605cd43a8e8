// The --best level's parse: the cheapest way to each position, priced by the codes of an earlier
// parse, over the matches a binary tree finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/match_tree.h"
#include "compress/progress_span.h"
#include "compress/token.h"

namespace compress {

// Near-optimal parsing: the cheapest way to each position, priced by the code lengths of an
// earlier parse; a symbol that parse never used is priced as a long code.
struct Prices {
    float litlen[litlen_symbols];
    float position[position_symbols];
};

Prices prices_of(const Token* tokens, std::size_t count);

// Prices for the data from `begin` on, until the next region's begin.
struct PricedRegion {
    std::size_t begin;
    Prices prices;
};

// The cheapest ways found so far to each position of a stretch of the data.
struct ParseState {
    std::vector<double> cost;
    std::vector<std::uint16_t> step_length; // 1 for a literal
    std::vector<std::uint16_t> step_distance;

    void reset(std::size_t size) {
        cost.assign(size + 1, 1e300);
        cost[0] = 0;
        step_length.assign(size + 1, 0);
        step_distance.assign(size + 1, 0);
    }
};

std::vector<Token> parse_optimal(const std::vector<std::uint8_t>& data,
                                 const std::vector<PricedRegion>& regions,
                                 const ProgressSpan& progress = {});

// The cheapest parse of one stretch of the data, from the matches kept for each of its positions.
std::vector<Token> parse_stretch(const std::uint8_t* stretch, std::size_t size,
                                 const std::vector<MatchTree::ClassMatches>& matches,
                                 const Prices& prices, ParseState& state);

} // namespace compress
