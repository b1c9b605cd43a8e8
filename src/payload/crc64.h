// CRC-64/XZ (the ECMA-182 polynomial, reflected, initial value and final XOR all ones): the
// check of a whole installer file, every byte in front of its trailing record. Where the
// processor multiplies without carries, 16-byte blocks fold as the CRC-16's do; a table of 256
// values takes the rest, and everything on other processors and on DOS.
#pragma once

#include "platform/cpu.h"
#include "platform/types.h"

struct Crc64Tables {
    u64 by_byte[256];
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    bool carryless; // cleared by tests to run the table alone
#endif
};

// Fills the table (and sets `carryless` by what the processor offers).
void crc64_fill_tables(Crc64Tables* tables);

// The CRC of `bytes` following those that gave `crc`; 0 before the first byte.
u64 crc64_update(const Crc64Tables* tables, u64 crc, const u8* bytes, u32 count);
