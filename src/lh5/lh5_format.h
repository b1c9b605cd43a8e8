// The numbers of the -lh5- stream format, shared by its encoder and its decoder: LZ77 over an
// 8 KiB window with static Huffman codes, a fresh set of codes in every block.
#pragma once

#include "platform/types.h"

constexpr u16 window_size = 8192; // a match copies from 1 to 8192 bytes back
constexpr u16 min_match = 3;
constexpr u16 max_match = 256;
// Literal/length symbols: 0-255 the literal bytes, 256-509 the match lengths 3 to 256.
constexpr u16 litlen_symbols = 510;
// Position symbols: p = 0 for d = 0, else p - 1 extra bits follow and d = 2^(p-1) + those bits;
// the match copies from d + 1 bytes back.
constexpr u16 position_symbols = 14;
// Code-length symbols: 0-2 runs of zero lengths, 3-18 the lengths 1 to 16.
constexpr u16 codelen_symbols = 19;
constexpr u16 max_code_length = 16;

static_assert(litlen_symbols == 256 + (max_match - min_match + 1), "a symbol for every length");
static_assert((1u << (position_symbols - 1)) == window_size,
              "the last position symbol's largest d, 2^13 - 1, reaches the window's far end");
static_assert(codelen_symbols == 3 + max_code_length, "a symbol for every code length");
