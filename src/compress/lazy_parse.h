// The default level's parse: lazy matching over hash chains.
#pragma once

#include <cstdint>
#include <vector>

#include "compress/progress_span.h"
#include "compress/token.h"

namespace compress {

std::vector<Token> parse_lazy(const std::vector<std::uint8_t>& data,
                              const ProgressSpan& progress = {});

} // namespace compress
