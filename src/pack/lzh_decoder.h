// Decodes the -lh5-, -lh6- and -lh7- streams of LHA archives for import: one method with an
// 8, 32 or 64 KiB window. The installer decodes -lh5- alone, with its own decoder; the packing
// tool re-encodes the others as -lh5-.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// The window's bits of a method ("-lh5-" 13, "-lh6-" 15, "-lh7-" 16), or 0 for another.
int lzh_window_bits(const std::string& method);

// `size` bytes decoded from the stream into `out`; false when the stream is damaged or ends
// before they are all there. Nothing is trusted: every code set is checked before it is used.
bool decode_lzh_stream(const std::uint8_t* stream, std::size_t length, int window_bits,
                       std::size_t size, std::vector<std::uint8_t>* out);

} // namespace pack
