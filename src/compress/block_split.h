// Where blocks end, chosen by cost: chunks of tokens are grouped into blocks so that the
// estimated size, codes and headers together, is least. A block fitted to its data codes it
// better; each block pays for its code sets.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "compress/token.h"

namespace compress {

// Blocks begin and end on chunk boundaries: fine chunks fit blocks closer to the data at a cost
// that grows with their number (--best), coarse ones keep the default level fast.
constexpr std::size_t fine_chunk_tokens = 256;
constexpr std::size_t coarse_chunk_tokens = 2048;

// The end of each block, in tokens; header_weight scales the headers' estimate: below 1, blocks
// are cut finer.
std::vector<std::size_t> block_ends(const std::vector<Token>& tokens, std::size_t chunk_tokens,
                                    double header_weight = 1);

// Blocks found by fine chunks, then each boundary moved to where the two blocks beside it cost
// least and each block parted where that pays, to the token.
std::vector<std::size_t> fitted_block_ends(const std::vector<Token>& tokens, double header_weight);

// Takes a block's tokens, in order.
using BlockSink = std::function<void(const Token* tokens, std::size_t count)>;

// The symbols one chunk uses, with their counts: a chunk touches few of the 524.
struct ChunkCounts {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> litlen, position;
};

// block_ends over tokens that arrive in pieces, each block handed on as soon as it is settled:
// the choice for every prefix is kept, and a cut that every prefix's choice of the last block's
// reach passes through is one the whole choice passes through too, so that only the tokens after
// it are held. Where no cut settles within `most_held_chunks`, the best choice so far is taken
// up to its last block, which bounds what is held whatever the tokens (and only then can the
// blocks differ from those block_ends would choose).
class StreamedBlockEnds {
public:
    explicit StreamedBlockEnds(std::size_t chunk_tokens, std::size_t most_held_chunks = 4096,
                               double header_weight = 1);
    void add(const Token* tokens, std::size_t count, const BlockSink& sink);
    // The rest, after the last token.
    void finish(const BlockSink& sink);

private:
    void add_node(const ChunkCounts& counts);
    void settle(std::size_t node, const BlockSink& sink);
    void settle_what_agrees(const BlockSink& sink);
    double& cost(std::size_t node) { return cost_[node - first_node_]; }
    std::size_t& start(std::size_t node) { return start_[node - first_node_]; }

    std::size_t chunk_tokens_;
    std::size_t most_held_chunks_;
    double header_weight_;
    std::size_t max_chunks_per_block_;
    // Nodes are chunk boundaries, numbered from the input's start; node n ends chunk n - 1.
    std::size_t nodes_ = 0;          // the last node whose best choice is known
    std::size_t settled_ = 0;        // a node the whole choice passes through; blocks before it out
    std::size_t floor_ = 0;          // no block begins before it
    std::size_t first_node_ = 0;     // the first node costs, starts and counts are kept for
    std::deque<double> cost_;        // the least estimate up to each node
    std::deque<std::size_t> start_;  // where the last block of that choice starts
    std::deque<ChunkCounts> counts_; // of the last chunks, as many as a block holds
    std::vector<Token> held_;        // the tokens from settled_'s chunk on
};

} // namespace compress
