// The last stage of --best: each block parsed again from prices moved a little, keeping the parse
// that writes the block smallest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/progress_span.h"
#include "compress/token.h"

namespace compress {

// The tokens with each block (ending at *ends) replaced by its smallest parse found; *ends
// becomes the blocks' new ends.
std::vector<Token> polished(const std::vector<std::uint8_t>& data, const std::vector<Token>& tokens,
                            std::vector<std::size_t>* ends, const ProgressSpan& progress = {});

} // namespace compress
