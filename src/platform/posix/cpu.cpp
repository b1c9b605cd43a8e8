#include "platform/cpu.h"

#include <cpuid.h>
#include <immintrin.h>

bool cpu_has_carryless_multiply() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

// A 16-byte block, loaded as it lies, is a polynomial of degree below 128 in the CRC's bit
// order: bit i of the register is the coefficient of x^(127 - i), the first byte's low bit the
// highest. Block X followed by block Y has the CRC of X * x^128 + Y, and X * x^128 splits into
// its two halves, each multiplied by x^(d + 64) or x^d modulo the polynomial (x^16 + x^15 +
// x^2 + 1): a sum of degree below 80 that stands for X. Four blocks are folded at a time, each
// over the other three, then the four into one.
//
// The constants are x * (x^(e - 1) mod P), of degrees 1 to 16, stored with bit j for x^(64 - j):
// then a 64 x 64 carry-less product lands in the register's own order, bit k for x^(127 - k).
// An unreduced value is fine: only its remainder modulo P matters to the CRC.
#define CARRYLESS __attribute__((target("pclmul,sse4.1")))

namespace {

CARRYLESS inline __m128i fold(__m128i x, __m128i by, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, by, 0x00), _mm_clmulepi64_si128(x, by, 0x11)), next);
}

CARRYLESS inline __m128i load(const u8* bytes, u32 block) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * block));
}

} // namespace

CARRYLESS void crc16_fold_blocks(u16 crc, const u8* bytes, u32 blocks, u8 folded[16]) {
    const __m128i by_128 = _mm_set_epi64x(0xc100000000000000ll, (long long)0xccd0000000000000ull);
    const __m128i by_512 =
        _mm_set_epi64x((long long)0x8101000000000000ull, (long long)0xc450000000000000ull);
    // The running CRC folds into the first two bytes, as a reflected CRC's register does.
    __m128i a = _mm_xor_si128(load(bytes, 0), _mm_cvtsi32_si128(crc));
    u32 at = 1;
    if (blocks >= 8) {
        __m128i b = load(bytes, 1), c = load(bytes, 2), d = load(bytes, 3);
        for (at = 4; blocks - at >= 4; at += 4) {
            a = fold(a, by_512, load(bytes, at));
            b = fold(b, by_512, load(bytes, at + 1));
            c = fold(c, by_512, load(bytes, at + 2));
            d = fold(d, by_512, load(bytes, at + 3));
        }
        a = fold(fold(fold(a, by_128, b), by_128, c), by_128, d);
    }
    for (; at < blocks; ++at) a = fold(a, by_128, load(bytes, at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), a);
}
