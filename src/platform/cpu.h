// What the processor offers beyond the baseline instruction set, and the pieces of the core's
// work that use it. Only x86-64 hosts have them; every caller keeps a portable way too.
#pragma once

#include "platform/types.h"

// The stub's choice below; 0 (the wide folding kept) where the build does not make it.
#ifndef VANTREL_NO_WIDE_CARRYLESS
#define VANTREL_NO_WIDE_CARRYLESS 0
#endif

// Each feature macro is 1 where the code for it is built, 0 elsewhere.
#if defined(__x86_64__)
#define VANTREL_HAS_CARRYLESS_MULTIPLY 1

// Whether the processor multiplies without carries (PCLMULQDQ, with SSE4.1).
bool cpu_has_carryless_multiply();

// A reflected CRC of up to 64 bits by carry-less multiplication: folds `blocks` (1 or more)
// blocks of 16 bytes, with `crc` (the CRC's register) as the running value in front of them,
// into one block written to `folded`. The CRC of `folded` from 0 is the CRC of the bytes from
// `crc`. The CRC's polynomial P is in its constants: x^(d + 64) and x^d modulo P, for the
// distances d of one block (128 bits) and of four (512), in the form cpu.cpp describes.
// Needs cpu_has_carryless_multiply.
struct CarrylessFolding {
    u64 by_128[2];
    u64 by_512[2];
};
void carryless_fold_blocks(u64 crc, const CarrylessFolding& folding, const u8* bytes, u32 blocks,
                           u8 folded[16]);

// CRC-16/ARC's folding.
void crc16_fold_blocks(u16 crc, const u8* bytes, u32 blocks, u8 folded[16]);

// The same folding two blocks an instruction (VPCLMULQDQ on 256-bit registers, with AVX2): about
// four times the speed where the processor has it. The installer stub leaves it out
// (VANTREL_NO_WIDE_CARRYLESS): its code would take the stub past its size budget.
#if !VANTREL_NO_WIDE_CARRYLESS
#define VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY 1

// Whether the processor has it and the system saves the 256-bit registers.
bool cpu_has_wide_carryless_multiply();

// crc16_fold_blocks for `blocks` of 8 or more. Needs cpu_has_wide_carryless_multiply.
void crc16_fold_blocks_wide(u16 crc, const u8* bytes, u32 blocks, u8 folded[16]);
#else
#define VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY 0
#endif
#else
#define VANTREL_HAS_CARRYLESS_MULTIPLY 0
#define VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY 0
#endif
