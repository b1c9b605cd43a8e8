// Where blocks end, chosen by cost: chunks of tokens are grouped into blocks so that the
// estimated size, codes and headers together, is least. A block fitted to its data codes it
// better; each block pays for its code sets.
#pragma once

#include <cstddef>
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

} // namespace compress
