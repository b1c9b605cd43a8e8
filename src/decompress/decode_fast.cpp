// The block decoder's fast way, for machines with memory to spare: the ring as a history block
// in front of the chunk's output, copies by whole words, and tables of 32-bit entries that give
// a code's symbol and length in one lookup.
#include "decompress/block_state.h"

using namespace decoder_internal;

// The fast path's tables: one lookup gives a code's symbol and its length, and for positions
// the extra bits and their base too. Built from the validated tables; an entry of length 0
// stands for a longer code, which walks the tree.
u32 decoder_internal::litlen_fast[1u << litlen_index_bits];

namespace {

u32 position_fast[1u << small_index_bits];

// A position entry: the bits its code and extra bits take together (0 for a longer code), the
// mask of the extra bits, and the match's distance for extra bits of 0.
constexpr u32 position_bits_mask = 0x3F;
constexpr u32 position_extra_shift = 6;
constexpr u32 position_extra_mask = 0xFFF;
constexpr u32 position_distance_shift = 18;
constexpr u32 max_extra_bits = position_symbols - 2;
static_assert(max_code_length + max_extra_bits <= position_bits_mask &&
                  (1u << max_extra_bits) - 1 <= position_extra_mask &&
                  position_extra_mask << position_extra_shift < 1u << position_distance_shift &&
                  (1u << max_extra_bits) + 1 <= 0xFFFFFFFFu >> position_distance_shift,
              "a position entry's fields fit, each apart from the others");
constexpr u32 position_entry(u32 distance, u32 extra_mask, u32 bits) {
    return distance << position_distance_shift | extra_mask << position_extra_shift | bits;
}
[[gnu::always_inline]] inline u32 position_entry_bits(u32 entry) {
    return entry & position_bits_mask;
}
[[gnu::always_inline]] inline u32 position_entry_extra_mask(u32 entry) {
    return (entry >> position_extra_shift) & position_extra_mask;
}
[[gnu::always_inline]] inline u32 position_entry_distance(u32 entry) {
    return entry >> position_distance_shift;
}

} // namespace

// The positions' entries from the validated table; the literal/length entries come from
// build_fast_code_table.
void decoder_internal::build_fast_tables() {
    // One entry a symbol, worked out once, then copied to the indexes its code fills.
    u32 entry_of[position_symbols];
    for (u32 p = 0; p < position_symbols; ++p) {
        // The code and its extra bits are taken as one field: its low `extra` bits are the
        // distance's, above the base 2^extra. The entry gives the match's distance, d + 1.
        // A single-symbol set has no code bits; its one symbol still takes its extra bits.
        u32 extra = p == 0 ? 0 : p - 1u;
        u32 base = p == 0 ? 0 : 1u << extra;
        u32 total = small_lengths[p] + extra;
        // total 0 (a single symbol 0 or 1) would read as a long code: such sets go the slow way.
        entry_of[p] = total == 0 ? 0 : position_entry(base + 1, (1u << extra) - 1, total);
    }
    for (u32 i = 0; i < (1u << small_index_bits); ++i) {
        u16 p = small_table[i];
        position_fast[i] = p < position_symbols ? entry_of[p] : 0; // else a longer code's root
    }
}

namespace {

// How far the fast way writes past a match's end. Each copy goes by whole steps, the last one
// starting inside the match: copy_match by words of match_word bytes, the guarded loop's far
// matches by far_match_step. A match cut off at the chunk's end leaves its last word to the
// ring's margin; the guarded loop takes a match whole only where the chunk has match_slack
// bytes to spare behind it, so that the last step of either copy ends within the margin too.
// The bytes past the match are written again before anything reads them.
constexpr u32 match_word = 16;
constexpr u32 far_match_step = 2 * match_word;
constexpr u32 match_slack = far_match_step - 1 - ring_margin;
static_assert(match_word - 1 <= ring_margin, "a cut-off match's last word fits the margin");
static_assert(match_word - 1 <= match_slack + ring_margin &&
                  far_match_step - 1 <= match_slack + ring_margin,
              "a whole match's last step ends within the chunk and its margin");

// Copies a match of n bytes from `dist` back, forward so that an overlap repeats its pattern.
// Whole words, up to match_word - 1 bytes past the end.
[[gnu::always_inline]] inline void copy_match(u8* to, u32 dist, u32 n) {
    const u8* from = to - dist;
    u8* end = to + n;
    if (dist >= match_word) {
        do {
            u8 word[match_word]; // read whole before writing: steps may overlap
            __builtin_memcpy(word, from, match_word);
            __builtin_memcpy(to, word, match_word);
            from += match_word;
            to += match_word;
        } while (to < end);
    } else if (dist == 1) {
        unsigned long long eight = from[0] * 0x0101010101010101ull;
        do {
            __builtin_memcpy(to, &eight, 8);
            to += 8;
        } while (to < end);
    } else {
        // The output repeats with period dist, so a multiple of it, `step`, of 8 or more serves
        // as well once the first step - dist bytes are there: eight bytes a copy after them.
        static constexpr u8 small_steps[8] = {0, 0, 8, 9, 8, 10, 12, 14};
        u32 step = dist >= 8 ? dist : small_steps[dist];
        u8* lead_end = to + (step - dist < n ? step - dist : n);
        while (to < lead_end) *to++ = *from++;
        from = to - step;
        while (to < end) {
            unsigned long long eight; // read whole before writing: step and copy may overlap
            __builtin_memcpy(&eight, from, 8);
            __builtin_memcpy(to, &eight, 8);
            from += 8;
            to += 8;
        }
    }
}

// Out of line: the rest of a match cut off by a chunk's end, and the rare whole match that
// the careful step decodes.
[[gnu::noinline]] void copy_match_out_of_line(u8* to, u32 dist, u32 n) {
    copy_match(to, dist, n);
}

} // namespace

// Out of line: the fast way's careful step calls both, rarely. Here beside it, not with the block
// headers: compiled apart from them, GCC allots the loop's registers differently (a few bytes of
// the stub's, which is to stay as it is).
[[gnu::noinline]] u16 decoder_internal::decode_litlen() {
    if (block_left == 0 && !read_block_header()) return 0;
    --block_left; // a count of 0 wraps to 65535: that block has 65536 symbols
    if (!compact_selected) {
        ensure(state);
        u32 entry = litlen_fast[state.window >> (64 - litlen_index_bits)];
        if (fast_entry_length(entry) != 0) {
            consume(state, fast_entry_length(entry));
            return u16(fast_entry_symbol(entry));
        }
    }
    return decode_symbol<litlen_symbols, litlen_index_bits>(state, litlen_table, litlen_lengths);
}

[[gnu::noinline, gnu::cold]] u16 decoder_internal::decode_position() {
    return next_position(state);
}

// The same stream decoding as decode_chunk_compact, for machines with memory to spare: the
// ring is the history block behind the output (out - ring_size .. out), so that a match never
// wraps; copies go by whole words, and one table lookup gives a code's symbol and length. The
// bit input lives in locals here. A guarded loop decodes nearly every symbol; one careful step
// on the module's state, out of line, takes what it leaves: block headers, codes longer than a
// table's index, the read buffer's last bytes, the chunk's last byte.
bool decoder_internal::decode_chunk_fast(u32 count, u8* out) {
    unsigned long long window = state.window;
    u32 bits = state.bits;
    const u8* in = read_buffer + state.read_at;
    const u8* in_end = read_buffer + state.read_end;
    auto save = [&] {
        state.window = window;
        state.bits = bits;
        state.read_at = u32(in - read_buffer);
        state.read_end = u32(in_end - read_buffer);
    };
    auto load = [&] {
        window = state.window;
        bits = state.bits;
        in = read_buffer + state.read_at;
        in_end = read_buffer + state.read_end;
    };
    u32 left = copy_left;
    u16 symbols_left = block_left;
    u8* at = out;
    u8* const end = out + count;
    bool ok = true;
    // The rest of the last chunk's match: it went on from ring index copy_from, which lies
    // ring_size - copy_from bytes behind the output's start.
    u32 dist = ring_size - copy_from;
    // The next literal/length code's entry, looked up as soon as its bits are there, so that
    // the lookup overlaps a refill or a match's copy: 12 bits or more are in the window
    // whenever it is (short of them only at a stream's start, where the careful refill will do).
    if (bits < litlen_index_bits) {
        save();
        refill_slowly();
        load();
    }
    u32 entry = litlen_fast[window >> (64 - litlen_index_bits)];
    for (;;) {
        if (left > 0) {
            u32 room = u32(end - at);
            u32 n = left < room ? left : room;
            copy_match_out_of_line(at, dist, n);
            at += n;
            left -= n;
            if (at == end) break;
        }
        // The guarded loop: while the read buffer holds a whole refill, the block two more
        // symbols and the output room for two literals, an iteration (a literal pair, or a
        // match) tests nothing else.
        while (in_end - in >= 8 && symbols_left >= 2 && end - at >= 2) {
            // 56 bits or more: a literal/length code (12 here), a position code (8) and its
            // extra bits (12), or two literal codes.
            unsigned long long next;
            __builtin_memcpy(&next, in, 8);
            window |= __builtin_bswap64(next) >> bits;
            in += (63 - bits) >> 3;
            bits |= 56;
            // The entry's fields by their masks, not through fast_entry_length and
            // fast_entry_symbol: the same operations, yet GCC schedules the calls' form of this
            // loop differently, and the stub is to stay as it is.
            if ((entry & fast_length_mask) == 0) break; // a long code
            window <<= entry & fast_length_mask;
            bits -= entry & fast_length_mask;
            --symbols_left;
            u32 c = entry >> fast_symbol_shift;
            entry = litlen_fast[window >> (64 - litlen_index_bits)];
            if (c < 256) {
                *at++ = u8(c);
                if ((entry & fast_length_mask) != 0 && entry < fast_entry(256, 0)) { // a literal
                    window <<= entry & fast_length_mask;
                    bits -= entry & fast_length_mask;
                    --symbols_left;
                    *at++ = u8(entry >> fast_symbol_shift);
                    entry = litlen_fast[window >> (64 - litlen_index_bits)];
                }
                continue;
            }
            u32 position = position_fast[window >> (64 - small_index_bits)];
            if (position_entry_bits(position) != 0) {
                u32 total = position_entry_bits(position);
                u32 field = u32(window >> (64 - total));
                window <<= total;
                bits -= total;
                dist = (field & position_entry_extra_mask(position)) +
                       position_entry_distance(position);
            } else {
                save();
                dist = decode_position() + 1u;
                load();
            }
            entry = litlen_fast[window >> (64 - litlen_index_bits)];
            u32 n = c - 253u;
            // Whole where it ends match_slack bytes or more inside the chunk (its last step may
            // go into the margin); else the copy above takes what fits.
            if (u32(end - at) < n + match_slack) {
                left = n;
                break;
            }
            if (dist >= far_match_step) {
                // Two words a step, up to far_match_step - 1 bytes past the match: within the
                // chunk and its margin, as tested above.
                const u8* from = at - dist;
                u8* to = at;
                do {
                    // Both halves read before either is written; in registers, not on the stack.
                    typedef char word_vector [[gnu::vector_size(match_word)]];
                    word_vector low, high;
                    __builtin_memcpy(&low, from, match_word);
                    __builtin_memcpy(&high, from + match_word, match_word);
                    __builtin_memcpy(to, &low, match_word);
                    __builtin_memcpy(to + match_word, &high, match_word);
                    from += far_match_step;
                    to += far_match_step;
                } while (to < at + n);
            } else {
                copy_match(at, dist, n);
            }
            at += n;
        }
        if (left > 0) continue;
        if (at == end) break; // a match ended the chunk
        // The careful step: one symbol, as decode_litlen and decode_position take it.
        save();
        block_left = symbols_left;
        u16 c = decode_litlen();
        if (damaged) { // its block's header was damaged
            load();
            ok = false;
            break;
        }
        if (c < 256) {
            *at++ = u8(c);
        } else {
            left = c - 253u;
            dist = decode_position() + 1u;
        }
        load();
        symbols_left = block_left;
        entry = litlen_fast[window >> (64 - litlen_index_bits)];
        if (at == end) break;
    }
    save();
    copy_left = left;
    copy_from = (u32(at - out) - dist) & (ring_size - 1);
    block_left = symbols_left;
    // The ring's new state for the next chunk and the next file: this chunk's bytes at the
    // ring indices they were written to, the older ones beyond.
    __builtin_memcpy(out - ring_size, out, count);
    return ok;
}
