// The block decoder's state between its files (not part of its interface): where the stream
// stands in its block and match, what the block header reads, and the ways' chunk loops.
#pragma once

#include "decompress/bit_window.h"
#include "decompress/block_decoder.h"

namespace decoder_internal {

extern u16 block_left; // symbols left in the block
extern u32 copy_left;  // bytes left of the match a chunk's end cut off
extern u32 copy_from;  // the ring index that match goes on from
extern bool damaged;

// Which way decodes: a choice only where the build has both.
#if VANTREL_FAST_DECODER
constexpr bool compact_selected = false;
#elif !VANTREL_COMPACT_DECODER
extern bool compact_selected;
#endif

// Reads the next block's header into the code tables (and the fast way's); false, with the
// stream marked damaged, where a set is.
[[gnu::cold]] bool read_block_header();

[[gnu::always_inline]] inline u16 next_position(BitState& s) {
    u16 p = decode_symbol<position_symbols, small_index_bits>(s, small_table, small_lengths);
    if (p == 0) return 0;
    return u16(take(s, p - 1) + (1u << (p - 1)));
}

// One symbol, on `state`, as the fast way's careful step takes it (decode_fast.cpp): a
// literal/length symbol, reading the next block's header first where one is due; a position.
u16 decode_litlen();
u16 decode_position();

// Each way's chunk loop, as decode_chunk describes it (the damaged flag and the stream's end
// are decode_chunk's).
bool decode_chunk_compact(u32 count, u8* ring);
bool decode_chunk_fast(u32 count, u8* out);

// The fast way's tables from the validated ones, after a block's sets are read; its
// literal/length table, whose entries build_fast_code_table writes.
[[gnu::cold]] void build_fast_tables();
extern u32 litlen_fast[1u << litlen_index_bits];

} // namespace decoder_internal
