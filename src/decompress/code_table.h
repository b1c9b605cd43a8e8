// Canonical Huffman code tables: a direct table indexed by the next bits of the stream, plus a
// tree for the codes longer than the table's index.
#pragma once

#include "decompress/decoder_way.h"
#include "lh5/lh5_format.h"

constexpr u16 litlen_index_bits = 12;
constexpr u16 small_index_bits = 8;
constexpr u16 tree_nodes = 2 * litlen_symbols - 1; // a complete code of n symbols takes n - 1

static_assert(litlen_symbols + (litlen_symbols - 1) <= tree_nodes,
              "the literal/length tree's nodes, numbered from 510, fit the child arrays");
static_assert(position_symbols + (position_symbols - 1) < litlen_symbols,
              "the position tree's nodes never reach those of the literal/length tree");
static_assert(tree_nodes < 0x10000, "node numbers fit a table entry");

// The decoder's arrays, obtained once by decoder_alloc and never released.
extern u16* litlen_table;  // 2^litlen_index_bits entries
extern u8* litlen_lengths; // 510
extern u16* small_table;   // 2^small_index_bits: the code-length set, then the position set
extern u8* small_lengths;  // 19
extern u16* zero_child;    // 1019
extern u16* one_child;     // 1019

// Fills `table` (2^index_bits entries) and takes tree nodes numbered upward from n. Returns
// false, having written nothing, when a length exceeds 16 or the lengths are not a complete
// prefix code: such a set could send a lookup outside the arrays.
bool build_code_table(u16 n, const u8* lengths, u16 index_bits, u16* table);

// An entry of a fast table (the fast way's): the code's length in the low byte (0 where a
// longer code's tree begins), its symbol from bit 16.
constexpr u32 fast_length_mask = 0xFF;
constexpr u32 fast_symbol_shift = 16;
static_assert(max_code_length <= fast_length_mask && litlen_symbols <= 0xFFFF,
              "a code's length and symbol fit their fields");
constexpr u32 fast_entry(u32 symbol, u32 length) {
    return symbol << fast_symbol_shift | length;
}
constexpr u32 fast_entry_length(u32 entry) {
    return entry & fast_length_mask;
}
constexpr u32 fast_entry_symbol(u32 entry) {
    return entry >> fast_symbol_shift;
}

#if !VANTREL_COMPACT_DECODER
// The same checks and trees, but the short codes go into `fast` alone (2^index_bits entries,
// as fast_entry makes them): the fast way looks them up there, so `table` keeps only the
// longer codes' roots.
bool build_fast_code_table(u16 n, const u8* lengths, u16 index_bits, u16* table, u32* fast);
#endif
