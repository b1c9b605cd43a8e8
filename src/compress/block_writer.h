// One -lh5- block written: its symbol count, its three code sets, then its tokens.
#pragma once

#include <cstddef>

#include "compress/bit_writer.h"
#include "compress/token.h"

namespace compress {

// At most max_block_symbols tokens. Thorough chooses the literal/length code lengths by what
// they cost with the header counted, instead of Huffman's.
void write_block(BitWriter& out, const Token* tokens, std::size_t count, bool thorough);

} // namespace compress
