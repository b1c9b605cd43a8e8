// Code lengths of an optimal prefix code whose lengths stay within a limit (package-merge),
// and the canonical codes that the stream format assigns to them.
#pragma once

#include <cstdint>
#include <vector>

namespace compress {

// Lengths for the symbols with non-zero frequency (others 0), none above max_length. With one
// used symbol its length is 1; the caller writes such a set in its single-symbol form.
std::vector<std::uint8_t> limited_code_lengths(const std::vector<std::uint32_t>& frequencies,
                                               int max_length);

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths);

} // namespace compress
