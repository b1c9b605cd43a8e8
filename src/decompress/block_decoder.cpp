// The bit input and the block decoder, in one unit so the symbol loop inlines the bit input.
//
// The bit input keeps the stream's next bits in a 64-bit window, the next bit at the top.
// Whenever a field or code is taken, at least 16 bits are in the window, and a symbol takes at
// most 16 (literal/length code) + 16 (position code) + 12 (distance bits) bits, each part
// checked before it is read. Bytes enter through a read buffer, never past the budget; past
// the budget the window fills with the stream's endless 0 bits.
#include "decompress/block_decoder.h"
#include "decompress/bit_input.h"
#include "decompress/code_table.h"

u8* ring_buffer = nullptr;

namespace {

// ---- Bit input --------------------------------------------------------------------------------
constexpr u32 read_buffer_size = 4096;
u8 read_buffer[read_buffer_size];
u32 read_at = 0;
u32 read_end = 0;
FileHandle source_file = no_file;
u32 budget_unread = 0; // budget bytes not yet requested from the file
u32 budget_left = 0;   // budget bytes not yet taken into the window
bool source_ended = false;

unsigned long long window = 0; // next bits of the stream, the next one at bit 63
u32 window_bits = 0;           // bits of the window that hold stream data

// One more byte of the budget; a byte the file cannot supply enters as 0xFF.
inline u8 next_source_byte() {
    if (read_at == read_end) {
        u32 want = budget_unread < read_buffer_size ? budget_unread : read_buffer_size;
        i32 got = source_ended ? 0 : file_read(source_file, read_buffer, want);
        if (got <= 0) {
            source_ended = true;
            return 0xFF;
        }
        budget_unread -= u32(got);
        read_at = 0;
        read_end = u32(got);
    }
    return read_buffer[read_at++];
}

void refill_window() {
    while (window_bits <= 56) {
        if (budget_left == 0) {
            // Past the budget the stream is 0 bits, which the shifts have already put in place.
            window_bits = 64;
            return;
        }
        --budget_left;
        window |= (unsigned long long)next_source_byte() << (56 - window_bits);
        window_bits += 8;
    }
}

inline void ensure_bits() {
    if (window_bits < 16) refill_window();
}

inline u16 peek16() {
    return u16(window >> 48);
}

inline void consume(u32 n) {
    window <<= n;
    window_bits -= n;
}

inline u16 take_bits(u32 n) {
    ensure_bits();
    u16 value = n == 0 ? 0 : u16(window >> (64 - n));
    consume(n);
    return value;
}

// ---- Block decoder ----------------------------------------------------------------------------
u16 block_left = 0;
u32 copy_left = 0;
u32 copy_from = 0;
bool damaged = false;

// One code of a set: a table lookup on the next index_bits bits, then a walk down the tree for
// the longer codes, testing the bits below the index one by one.
template <u16 n, u16 index_bits> inline u16 decode_symbol(const u16* table, const u8* lengths) {
    ensure_bits();
    u16 s = table[window >> (64 - index_bits)];
    if (s >= n) {
        unsigned long long bit = 1ull << (63 - index_bits);
        do {
            s = (window & bit) != 0 ? one_child[s] : zero_child[s];
            bit >>= 1;
        } while (s >= n);
    }
    consume(lengths[s]);
    return s;
}

inline bool read_block_header() {
    block_left = take_bits(16);
    if (!read_small_set(codelen_symbols, 5, 3) || !read_litlen_set() ||
        !read_small_set(position_symbols, 4, -1)) {
        damaged = true;
        return false;
    }
    return true;
}

} // namespace

void set_bit_source(PayloadStream* source, u32 compressed_size) {
    source_file = source->file;
    budget_unread = budget_left = compressed_size;
    read_at = read_end = 0;
    source_ended = false;
}

void init_bits() {
    window = 0;
    window_bits = 0;
    refill_window();
}

void fill_bits(u16 n) {
    ensure_bits();
    consume(n);
    ensure_bits();
}

u16 get_bits(u16 n) {
    return take_bits(n);
}

u16 bit_buffer() {
    ensure_bits();
    return peek16();
}

bool bit_source_ended() {
    return source_ended;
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

bool read_small_set(u16 size, u16 width, i16 special) {
    u16 count = take_bits(width);
    if (count == 0) {
        u16 c = take_bits(width);
        if (c >= size) return false; // a single symbol outside its set
        for (u16 i = 0; i < size; ++i) small_lengths[i] = 0;
        for (u16 i = 0; i < 256; ++i) small_table[i] = c;
        return true;
    }
    // The position set may name a fifteenth length; it lands in entry 14 and is not used.
    if (count > codelen_symbols) return false;
    u16 i = 0;
    while (i < count) {
        ensure_bits();
        u16 c = peek16() >> 13;
        if (c == 7) {
            for (u16 bit = 0x1000; (peek16() & bit) != 0; bit >>= 1) ++c;
        }
        if (c > max_code_length) return false;
        consume(c < 7 ? 3 : c - 3);
        small_lengths[i++] = u8(c);
        if (i == special) {
            // At most 3 zeros behind the third length: never past entry 5.
            u16 zeros = take_bits(2);
            while (zeros-- > 0) small_lengths[i++] = 0;
        }
    }
    while (i < size) small_lengths[i++] = 0;
    return build_code_table(size, small_lengths, small_index_bits, small_table);
}

bool read_litlen_set() {
    u16 count = take_bits(9);
    if (count == 0) {
        u16 c = take_bits(9);
        if (c >= litlen_symbols) return false;
        for (u16 i = 0; i < litlen_symbols; ++i) litlen_lengths[i] = 0;
        for (u16 i = 0; i < 4096; ++i) litlen_table[i] = c;
        return true;
    }
    if (count > litlen_symbols) return false;
    u16 i = 0;
    while (i < count) {
        u16 t = decode_symbol<codelen_symbols, small_index_bits>(small_table, small_lengths);
        if (t <= 2) {
            u16 zeros = t == 0 ? 1 : t == 1 ? u16(take_bits(4) + 3) : u16(take_bits(9) + 20);
            if (i + zeros > litlen_symbols) return false; // a run of zeros past the set's end
            while (zeros-- > 0) litlen_lengths[i++] = 0;
        } else {
            litlen_lengths[i++] = u8(t - 2);
        }
    }
    while (i < litlen_symbols) litlen_lengths[i++] = 0;
    return build_code_table(litlen_symbols, litlen_lengths, litlen_index_bits, litlen_table);
}

u16 decode_litlen() {
    if (block_left == 0 && !read_block_header()) return 0;
    --block_left; // a count of 0 wraps to 65535: that block has 65536 symbols
    return decode_symbol<litlen_symbols, litlen_index_bits>(litlen_table, litlen_lengths);
}

u16 decode_position() {
    u16 p = decode_symbol<position_symbols, small_index_bits>(small_table, small_lengths);
    if (p == 0) return 0;
    return u16(take_bits(p - 1) + (1u << (p - 1)));
}

bool decode_chunk(u32 count, u8* ring) {
    if (damaged) return false;
    u32 r = 0;
    for (;;) {
        // The rest of a match, whether cut off by the last chunk's end or just decoded. The
        // source index wraps at the ring's end; the output never does, as r stays below count.
        if (copy_left > 0) {
            u32 n = copy_left < count - r ? copy_left : count - r;
            u32 from = copy_from;
            // Forward, one byte after the other: a match that overlaps its own output repeats
            // its pattern.
            if (from + n <= ring_size) {
                for (u32 i = 0; i < n; ++i) ring[r + i] = ring[from + i];
            } else {
                for (u32 i = 0; i < n; ++i) ring[r + i] = ring[(from + i) & (ring_size - 1)];
            }
            r += n;
            copy_left -= n;
            copy_from = (from + n) & (ring_size - 1);
            if (r == count) return true;
        }
        u16 c = decode_litlen();
        if (damaged) return false;
        if (c < 256) {
            ring[r++] = u8(c);
            if (r == count) return true;
            continue;
        }
        copy_left = c - 253u;
        u16 d = decode_position();
        copy_from = (r - d - 1) & (ring_size - 1);
    }
}
