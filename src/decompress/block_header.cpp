// The block decoder's state and each block's header: its symbol count and its three code sets.
#include "decompress/bit_input.h"
#include "decompress/block_state.h"

using namespace decoder_internal;

namespace decoder_internal {

u16 block_left = 0;
u32 copy_left = 0;
u32 copy_from = 0;
bool damaged = false;

bool read_block_header() {
    block_left = take(state, 16);
    if (!read_small_set(codelen_symbols, 5, 3) || !read_litlen_set() ||
        !read_small_set(position_symbols, 4, -1)) {
        damaged = true;
        return false;
    }
#if !VANTREL_COMPACT_DECODER
    if (!compact_selected) build_fast_tables();
#endif
    return true;
}

} // namespace decoder_internal

void decoder_reset() {
    init_bits();
    block_left = 0;
    copy_left = 0;
    damaged = false;
}

bool stream_damaged() {
    return damaged;
}

[[gnu::cold]] bool read_small_set(u16 size, u16 width, i16 special) {
    u16 count = take(state, width);
    if (count == 0) {
        u16 c = take(state, width);
        if (c >= size) return false; // a single symbol outside its set
        for (u16 i = 0; i < size; ++i) small_lengths[i] = 0;
        for (u16 i = 0; i < (1u << small_index_bits); ++i) small_table[i] = c;
        return true;
    }
    // The position set may name a fifteenth length; it lands in entry 14 and is not used.
    if (count > codelen_symbols) return false;
    u16 i = 0;
    while (i < count) {
        ensure(state);
        u16 top = u16(state.window >> 48);
        u16 c = top >> 13;
        if (c == 7) {
            for (u16 bit = 0x1000; (top & bit) != 0; bit >>= 1) ++c;
        }
        if (c > max_code_length) return false;
        consume(state, c < 7 ? 3 : c - 3);
        small_lengths[i++] = u8(c);
        if (i == special) {
            // At most 3 zeros behind the third length: never past entry 5.
            u16 zeros = take(state, 2);
            while (zeros-- > 0) small_lengths[i++] = 0;
        }
    }
    while (i < size) small_lengths[i++] = 0;
    return build_code_table(size, small_lengths, small_index_bits, small_table);
}

[[gnu::cold]] bool read_litlen_set() {
    u16 count = take(state, 9);
    if (count == 0) {
        u16 c = take(state, 9);
        if (c >= litlen_symbols) return false;
        for (u16 i = 0; i < litlen_symbols; ++i) litlen_lengths[i] = 0;
        for (u16 i = 0; i < (1u << litlen_index_bits); ++i) litlen_table[i] = c;
#if !VANTREL_COMPACT_DECODER
        // No code bits: the fast way takes the symbol the slow way.
        if (!compact_selected)
            for (u32 i = 0; i < (1u << litlen_index_bits); ++i) litlen_fast[i] = 0;
#endif
        return true;
    }
    if (count > litlen_symbols) return false;
    u16 i = 0;
    while (i < count) {
        u16 t = decode_symbol<codelen_symbols, small_index_bits>(state, small_table, small_lengths);
        if (t <= 2) {
            u16 zeros = t == 0 ? 1 : t == 1 ? u16(take(state, 4) + 3) : u16(take(state, 9) + 20);
            if (i + zeros > litlen_symbols) return false; // a run of zeros past the set's end
            while (zeros-- > 0) litlen_lengths[i++] = 0;
        } else {
            litlen_lengths[i++] = u8(t - 2);
        }
    }
    while (i < litlen_symbols) litlen_lengths[i++] = 0;
#if !VANTREL_COMPACT_DECODER
    if (!compact_selected)
        return build_fast_code_table(litlen_symbols, litlen_lengths, litlen_index_bits,
                                     litlen_table, litlen_fast);
#endif
    return build_code_table(litlen_symbols, litlen_lengths, litlen_index_bits, litlen_table);
}
