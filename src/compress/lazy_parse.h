// The default level's parse: lazy matching over hash chains.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "compress/lh5_encoder.h"
#include "compress/progress_span.h"
#include "compress/token.h"

namespace compress {

std::vector<Token> parse_lazy(const std::vector<std::uint8_t>& data,
                              const ProgressSpan& progress = {});

// Takes the parse's next tokens, in order.
using TokenSink = std::function<void(const Token* tokens, std::size_t count)>;

// The same parse over input read a piece at a time into a buffer of fixed size; the tokens are
// handed on about every megabyte. `expected` is the input's size as far as it is known, for
// progress only. Returns the bytes read.
std::uint64_t parse_lazy_stream(const ReadInput& read, std::uint64_t expected,
                                const TokenSink& sink, const ProgressSpan& progress = {});

} // namespace compress
