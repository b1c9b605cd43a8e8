#include "lh5/crc16.h"

void crc16_fill_tables(Crc16Tables* tables) {
    u16(*t)[256] = tables->by_distance;
    for (u32 i = 0; i < 256; ++i) {
        u16 x = u16(i);
        for (int step = 0; step < 8; ++step)
            x = (x & 1) != 0 ? u16((x >> 1) ^ 0xA001) : u16(x >> 1);
        t[0][i] = x;
    }
    for (u32 k = 1; k < 8; ++k)
        for (u32 i = 0; i < 256; ++i) t[k][i] = u16(t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8));
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    tables->carryless = cpu_has_carryless_multiply();
#if VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY
    tables->wide_carryless = tables->carryless && cpu_has_wide_carryless_multiply();
#endif
#endif
}

u16 crc16_update(const Crc16Tables* tables, u16 crc, const u8* bytes, u32 count) {
    const u16(*t)[256] = tables->by_distance;
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    if (tables->carryless && count >= 64) {
        // The blocks fold into one block of the same CRC; the tables take it and the tail.
        u32 blocks = count / 16;
        u8 folded[16];
#if VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY
        if (tables->wide_carryless && blocks >= 8)
            crc16_fold_blocks_wide(crc, bytes, blocks, folded);
        else
#endif
            crc16_fold_blocks(crc, bytes, blocks, folded);
        crc = crc16_update(tables, 0, folded, 16);
        bytes += 16 * blocks;
        count -= 16 * blocks;
    }
#endif
    u32 i = 0;
    for (; count - i >= 8; i += 8) { // i + 8 would wrap for counts near 2^32
        // The CRC is linear: the running value folds into the first two bytes, and each byte
        // then contributes its own value carried over the bytes behind it.
        u32 low = u32(crc) ^ (u32(bytes[i]) | u32(bytes[i + 1]) << 8);
        crc =
            u16(t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][bytes[i + 2]] ^ t[4][bytes[i + 3]] ^
                t[3][bytes[i + 4]] ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]]);
    }
    for (; i < count; ++i) crc = u16(t[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}
