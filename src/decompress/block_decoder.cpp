// The bit input and the block decoder, in one unit so the symbol loop inlines the bit input.
//
// The bit input keeps the stream's next bits in a 64-bit window, the next bit at the top. A
// field or code is taken only with at least 32 bits in the window: a literal/length code takes
// at most 16, a position code at most 16 and its distance field at most 12, and the window is
// topped up before each of them. Bytes come through a read buffer that never holds more than
// the stream's budget; past the budget the window fills with the stream's endless 0 bits.
#include "decompress/block_decoder.h"
#include "decompress/bit_input.h"
#include "decompress/code_table.h"
#include "platform/platform.h"

u8* ring_buffer = nullptr;

namespace {

// ---- Bit input --------------------------------------------------------------------------------
constexpr u32 read_buffer_size = 4096;
#if VANTREL_COMPACT_DECODER
// The DOS program's one segment holds its code, data and stack: the buffer is a memory block,
// obtained with the decoder's others.
u8* read_buffer = nullptr;
#else
u8 read_buffer[read_buffer_size];
#endif
ByteSource source = {nullptr, nullptr};
u32 budget_unread = 0; // budget bytes not yet read from the file
bool source_ended = false;
u32 buffer_start = 0; // where read_buffer[0] lies in the stream
u32 source_end = 0;   // where the source ended, once it has: the filler begins there
// The 0 bits put into the window past the budget so far. They sit below the stream's own bits,
// so the stream's decoding has used bits past its end exactly when more of them were put in
// than the window still holds.
u32 zero_fill_bits = 0;

struct BitState {
    unsigned long long window; // next bits of the stream, the next one at bit 63
    u32 bits;                  // how many bits of the window are stream bits
    u32 read_at;               // next byte of read_buffer
    u32 read_end;              // end of the bytes in read_buffer
};
BitState state;

} // namespace

bool bit_input_alloc() {
#if VANTREL_COMPACT_DECODER
    if (read_buffer == nullptr) read_buffer = static_cast<u8*>(mem_alloc(read_buffer_size));
    return read_buffer != nullptr;
#else
    return true;
#endif
}

namespace {

// What runs once a block or once a read buffer, and the rare long position code, is marked cold:
// built for size and kept off the symbol loop's path.
//
// Refills read_buffer from the source, within the budget. A byte the source cannot supply enters
// as 0xFF and marks the source as ended. False when the budget is spent.
[[gnu::noinline, gnu::cold]] bool refill_read_buffer() {
    if (budget_unread == 0) return false;
    // Called with the module's state current: it holds the read position.
    u32 want = budget_unread < read_buffer_size ? budget_unread : read_buffer_size;
    i32 got = source_ended ? 0 : source.read(source.context, read_buffer, want);
    buffer_start += state.read_end;
    if (got <= 0) {
        if (!source_ended) source_end = buffer_start;
        source_ended = true;
        for (u32 i = 0; i < want; ++i) read_buffer[i] = 0xFF;
        got = i32(want);
    }
    budget_unread -= u32(got);
    state.read_at = 0;
    state.read_end = u32(got);
    return true;
}

// Byte by byte, near the end of the read buffer or of the budget. It works on the module's own
// state, so that the symbol loop's copy never has its address taken and stays in registers.
[[gnu::noinline]] void refill_slowly() {
    BitState& s = state;
    while (s.bits <= 55) { // ends with 56 to 63 bits: a whole byte more would not fit
        if (s.read_at == s.read_end && !refill_read_buffer()) {
            // Past the budget the stream is 0 bits: the shifts have put them in place.
            zero_fill_bits += 64 - s.bits;
            s.bits = 64;
            return;
        }
        s.window |= (unsigned long long)read_buffer[s.read_at++] << (56 - s.bits);
        s.bits += 8;
    }
}

// LLVM makes a byte swap (BSWAP, an instruction of the 486) of the eight-byte load below even
// for the 386, which lacks it: clang's code for the 386 takes the bytes one by one instead.
#if defined(__clang__) && defined(__i386__) && !defined(__i486__)
constexpr bool load_bytewise = true;
#else
constexpr bool load_bytewise = false;
#endif

// Tops the window up to at least 57 bits. With 8 buffered bytes, one load does it: the bits of
// a byte only partly taken are those of the stream, so taking the byte again later ORs the same
// bits onto the same places.
[[gnu::always_inline]] inline void refill(BitState& s) {
    if (!load_bytewise && s.read_end - s.read_at >= 8) {
        const u8* p = read_buffer + s.read_at;
        unsigned long long next = (unsigned long long)p[0] << 56 | (unsigned long long)p[1] << 48 |
                                  (unsigned long long)p[2] << 40 | (unsigned long long)p[3] << 32 |
                                  (unsigned long long)p[4] << 24 | (unsigned long long)p[5] << 16 |
                                  (unsigned long long)p[6] << 8 | (unsigned long long)p[7];
        s.window |= next >> s.bits;
        u32 taken = (63 - s.bits) >> 3;
        s.read_at += taken;
        s.bits += taken * 8;
    } else {
        state = s;
        refill_slowly();
        s = state;
    }
}

[[gnu::always_inline]] inline void ensure(BitState& s) {
    if (s.bits < 32) refill(s);
}

[[gnu::always_inline]] inline void consume(BitState& s, u32 n) {
    s.window <<= n;
    s.bits -= n;
}

[[gnu::always_inline]] inline u16 take(BitState& s, u32 n) {
    ensure(s);
    u16 value = n == 0 ? 0 : u16(s.window >> (64 - n));
    consume(s, n);
    return value;
}

// ---- Block decoder ----------------------------------------------------------------------------
u16 block_left = 0;
u32 copy_left = 0;
u32 copy_from = 0;
bool damaged = false;

// One code of a set: a table lookup on the next index_bits bits, then a walk down the tree for
// the longer codes, testing the bits below the index one by one.
template <u16 n, u16 index_bits>
[[gnu::always_inline]] inline u16 decode_symbol(BitState& s, const u16* table, const u8* lengths) {
    ensure(s);
    u16 symbol = table[s.window >> (64 - index_bits)];
    if (symbol >= n) {
        unsigned long long bit = 1ull << (63 - index_bits);
        do {
            symbol = (s.window & bit) != 0 ? one_child[symbol] : zero_child[symbol];
            bit >>= 1;
        } while (symbol >= n);
    }
    consume(s, lengths[symbol]);
    return symbol;
}

#if !VANTREL_COMPACT_DECODER
#if VANTREL_FAST_DECODER
constexpr bool compact_selected = false;
#else
bool compact_selected = false;
#endif

// The fast path's tables: one lookup gives a code's symbol and its length, and for positions
// the extra bits and their base too. Built from the validated tables; an entry of length 0
// stands for a longer code, which walks the tree.
u32 litlen_fast[1u << litlen_index_bits];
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

// The positions' entries from the validated table; the literal/length entries come from
// build_fast_code_table.
[[gnu::cold]] void build_fast_tables() {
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
#endif

[[gnu::cold]] bool read_block_header() {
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

[[gnu::always_inline]] inline u16 next_position(BitState& s) {
    u16 p = decode_symbol<position_symbols, small_index_bits>(s, small_table, small_lengths);
    if (p == 0) return 0;
    return u16(take(s, p - 1) + (1u << (p - 1)));
}

} // namespace

void set_bit_source(ByteSource bytes, u32 compressed_size) {
    source = bytes;
    budget_unread = compressed_size;
    source_ended = false;
    buffer_start = 0;
    zero_fill_bits = 0;
    state.read_at = state.read_end = 0;
}

void init_bits() {
    state.window = 0;
    state.bits = 0;
    refill(state);
}

void fill_bits(u16 n) {
    ensure(state);
    consume(state, n);
}

u16 get_bits(u16 n) {
    return take(state, n);
}

u16 bit_buffer() {
    ensure(state);
    return u16(state.window >> 48);
}

namespace {

// The stream's bits consumed so far: all that entered the window, less what it still holds.
unsigned long long bits_consumed() {
    return (unsigned long long)(buffer_start + state.read_at) * 8 + zero_fill_bits - state.bits;
}

} // namespace

bool bit_source_ended() {
    // Consumed, not looked at: how far the window looks ahead is the decoder's own affair.
    return source_ended && bits_consumed() > (unsigned long long)source_end * 8;
}

bool bit_source_whole() {
    while (!source_ended && refill_read_buffer()) {
    }
    return !source_ended;
}

bool bits_past_end() {
    return zero_fill_bits > state.bits;
}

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

// Out of line: the fast way's careful step calls both, rarely.
[[gnu::noinline]] u16 decode_litlen() {
    if (block_left == 0 && !read_block_header()) return 0;
    --block_left; // a count of 0 wraps to 65535: that block has 65536 symbols
#if !VANTREL_COMPACT_DECODER
    if (!compact_selected) {
        ensure(state);
        u32 entry = litlen_fast[state.window >> (64 - litlen_index_bits)];
        if (fast_entry_length(entry) != 0) {
            consume(state, fast_entry_length(entry));
            return u16(fast_entry_symbol(entry));
        }
    }
#endif
    return decode_symbol<litlen_symbols, litlen_index_bits>(state, litlen_table, litlen_lengths);
}

[[gnu::noinline, gnu::cold]] u16 decode_position() {
    return next_position(state);
}

namespace {

#if !VANTREL_FAST_DECODER
bool decode_chunk_compact(u32 count, u8* ring) {
    // The loop works on local copies of the hot state, so that they live in registers; block
    // headers, which are rare, work on the module's own and are copied around them.
    BitState s = state;
    u32 left = copy_left;
    u32 from = copy_from;
    u16 symbols_left = block_left;
    const u16* table = litlen_table;
    const u8* lengths = litlen_lengths;
    u32 r = 0;
    bool ok = true;
    for (;;) {
        // The rest of a match, whether cut off by the last chunk's end or just decoded. The
        // source index wraps at the ring's end; the output never does, as r stays below count.
        if (left > 0) {
            u32 n = left < count - r ? left : count - r;
            // Forward, one byte after the other: a match that overlaps its own output repeats
            // its pattern. Eight at a time where a step's eight source bytes are all final: the
            // source lies 8 or more bytes behind, or ahead in what the last chunk left.
            if (from + n <= ring_size) {
                u32 i = 0;
                if (from >= r || r - from >= 8) {
                    for (; i + 8 <= n; i += 8) {
                        unsigned long long eight; // read whole before writing: steps may overlap
                        __builtin_memcpy(&eight, ring + from + i, 8);
                        __builtin_memcpy(ring + r + i, &eight, 8);
                    }
                }
                for (; i < n; ++i) ring[r + i] = ring[from + i];
            } else {
                for (u32 i = 0; i < n; ++i) ring[r + i] = ring[(from + i) & (ring_size - 1)];
            }
            r += n;
            left -= n;
            from = (from + n) & (ring_size - 1);
            if (r == count) break;
        }
        if (symbols_left == 0) {
            state = s;
            bool read = read_block_header();
            s = state; // what the header took counts, read or not
            if (!read) {
                ok = false;
                break;
            }
            symbols_left = block_left;
        }
        --symbols_left; // a count of 0 wraps to 65535: that block has 65536 symbols
        u16 c = decode_symbol<litlen_symbols, litlen_index_bits>(s, table, lengths);
        if (c < 256) {
            ring[r++] = u8(c);
            if (r == count) break;
            continue;
        }
        left = c - 253u;
        u16 d = next_position(s);
        from = (r - d - 1) & (ring_size - 1);
    }
    state = s;
    copy_left = left;
    copy_from = from;
    block_left = symbols_left;
    return ok;
}
#endif

#if !VANTREL_COMPACT_DECODER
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

// The same stream decoding as decode_chunk_compact, for machines with memory to spare: the
// ring is the history block behind the output (out - ring_size .. out), so that a match never
// wraps; copies go by whole words, and one table lookup gives a code's symbol and length. The
// bit input lives in locals here. A guarded loop decodes nearly every symbol; one careful step
// on the module's state, out of line, takes what it leaves: block headers, codes longer than a
// table's index, the read buffer's last bytes, the chunk's last byte.
bool decode_chunk_fast(u32 count, u8* out) {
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
            if (fast_entry_length(entry) == 0) break; // a long code
            window <<= fast_entry_length(entry);
            bits -= fast_entry_length(entry);
            --symbols_left;
            u32 c = fast_entry_symbol(entry);
            entry = litlen_fast[window >> (64 - litlen_index_bits)];
            if (c < 256) {
                *at++ = u8(c);
                if (fast_entry_length(entry) != 0 && entry < fast_entry(256, 0)) { // a literal
                    window <<= fast_entry_length(entry);
                    bits -= fast_entry_length(entry);
                    --symbols_left;
                    *at++ = u8(fast_entry_symbol(entry));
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
#endif

} // namespace

#if !VANTREL_COMPACT_DECODER && !VANTREL_FAST_DECODER
void decoder_select_compact(bool compact) {
    // The ring moves with the choice: a match from before a file's start reads the same bytes
    // either way.
    if (compact != compact_selected && ring_buffer != nullptr) {
        if (compact)
            __builtin_memcpy(ring_buffer, ring_buffer - ring_size, ring_size);
        else
            __builtin_memcpy(ring_buffer - ring_size, ring_buffer, ring_size);
    }
    compact_selected = compact;
}
#endif

bool decode_chunk(u32 count, u8* ring) {
    if (damaged) return false;
#if VANTREL_COMPACT_DECODER
    bool ok = decode_chunk_compact(count, ring);
#elif VANTREL_FAST_DECODER
    bool ok = decode_chunk_fast(count, ring);
#else
    bool ok = compact_selected ? decode_chunk_compact(count, ring) : decode_chunk_fast(count, ring);
#endif
    // A code may look ahead into the zero fill, but a symbol made of it is not the stream's.
    // Checked once a chunk: the use only grows, and the chunk is not handed on before this.
    if (bits_past_end()) damaged = true;
    return ok && !damaged;
}
