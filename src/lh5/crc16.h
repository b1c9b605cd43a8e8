// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR): the check value of
// every file in the payload, computed by the decoder on what it restored and by the packing
// tool on what it packed.
#pragma once

#include "platform/cpu.h"
#include "platform/types.h"

// by_distance[k][i]: the CRC of byte i followed by k zero bytes. Row 0 is the classic byte table;
// with the other seven, eight bytes fold in from independent lookups instead of a chain.
struct Crc16Tables {
    u16 by_distance[8][256];
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    // Whole 16-byte blocks by carry-less multiplication, where the processor has it; the
    // tables alone otherwise, and when cleared (tests run both ways).
    bool carryless;
#if VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY
    bool wide_carryless; // two blocks an instruction, where it also has that
#endif
#endif
};

// Fills the tables (and sets `carryless` by what the processor offers).
void crc16_fill_tables(Crc16Tables* tables);

u16 crc16_update(const Crc16Tables* tables, u16 crc, const u8* bytes, u32 count);
