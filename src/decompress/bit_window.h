// The bit input's window, shared by the files of the block decoder (not part of its interface):
// the stream's next bits in a 64-bit window, the next bit at the top. A field or code is taken
// only with at least 32 bits in the window: a literal/length code takes at most 16, a position
// code at most 16 and its distance field at most 12, and the window is topped up before each of
// them. Bytes come through a read buffer that never holds more than the stream's budget; past
// the budget the window fills with the stream's endless 0 bits.
#pragma once

#include "decompress/code_table.h"

namespace decoder_internal {

constexpr u32 read_buffer_size = 4096;
#if VANTREL_COMPACT_DECODER
// The DOS program's one segment holds its code, data and stack: the buffer is a memory block,
// obtained with the decoder's others.
extern u8* read_buffer;
#else
extern u8 read_buffer[read_buffer_size];
#endif

struct BitState {
    unsigned long long window; // next bits of the stream, the next one at bit 63
    u32 bits;                  // how many bits of the window are stream bits
    u32 read_at;               // next byte of read_buffer
    u32 read_end;              // end of the bytes in read_buffer
};
// The bit input's own state. The symbol loops work on a copy of it in locals and put it back
// around what works on this one.
extern BitState state;

// Byte by byte, near the end of the read buffer or of the budget. It works on `state`, so that
// the symbol loop's copy never has its address taken and stays in registers.
[[gnu::noinline]] void refill_slowly();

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

} // namespace decoder_internal
