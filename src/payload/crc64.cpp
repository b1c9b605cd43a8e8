#include "payload/crc64.h"

void crc64_fill_tables(Crc64Tables* tables) {
    for (u32 i = 0; i < 256; ++i) {
        u64 x = i;
        for (int step = 0; step < 8; ++step)
            x = (x & 1) != 0 ? (x >> 1) ^ 0xC96C5795D7870F42ull : x >> 1;
        tables->by_byte[i] = x;
    }
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    tables->carryless = cpu_has_carryless_multiply();
#endif
}

u64 crc64_update(const Crc64Tables* tables, u64 crc, const u8* bytes, u32 count) {
    const u64* t = tables->by_byte;
    u64 reg = ~crc;
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    if (tables->carryless && count >= 64) {
        // x^(d + 64) and x^d modulo the polynomial for d = 128 and 512, as cpu.cpp stores them.
        static constexpr CarrylessFolding folding{{0xe05dd497ca393ae4ull, 0xdabe95afc7875f40ull},
                                                  {0x6ae3efbb9dd441f3ull, 0x081f6054a7842df4ull}};
        u32 blocks = count / 16;
        u8 folded[16];
        carryless_fold_blocks(reg, folding, bytes, blocks, folded);
        // The folded block from a clear register stands for the blocks; the tail follows it.
        reg = 0;
        for (u8 byte : folded) reg = t[(reg ^ byte) & 0xFF] ^ (reg >> 8);
        bytes += 16 * blocks;
        count -= 16 * blocks;
    }
#endif
    for (u32 i = 0; i < count; ++i) reg = t[(reg ^ bytes[i]) & 0xFF] ^ (reg >> 8);
    return ~reg;
}
