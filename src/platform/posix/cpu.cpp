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
// x^2 + 1 for the CRC-16): a sum of degree below 128 that stands for X. Four blocks are folded at a
// time, each over the other three, then the four into one.
//
// The constants are x * (x^(e - 1) mod P), of degrees 1 to 64, stored with bit j for x^(64 - j):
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

CARRYLESS void carryless_fold_blocks(u64 crc, const CarrylessFolding& folding, const u8* bytes,
                                     u32 blocks, u8 folded[16]) {
    const __m128i by_128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(folding.by_128));
    const __m128i by_512 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(folding.by_512));
    // The running CRC folds into the first bytes, as a reflected CRC's register does.
    __m128i a = _mm_xor_si128(load(bytes, 0), _mm_cvtsi64_si128((long long)crc));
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

void crc16_fold_blocks(u16 crc, const u8* bytes, u32 blocks, u8 folded[16]) {
    static constexpr CarrylessFolding crc16_folding{{0xccd0000000000000ull, 0xc100000000000000ull},
                                                    {0xc450000000000000ull, 0x8101000000000000ull}};
    carryless_fold_blocks(crc, crc16_folding, bytes, blocks, folded);
}

#if VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY
bool cpu_has_wide_carryless_multiply() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!cpu_has_carryless_multiply() || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    // The system must save the 256-bit registers across task switches (XCR0's SSE and AVX bits).
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 6) != 6) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX2) != 0 && (ecx & bit_VPCLMULQDQ) != 0;
}

#define WIDE_CARRYLESS __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

namespace {

// fold on both 128-bit lanes at once: two blocks an instruction.
WIDE_CARRYLESS inline __m256i fold_wide(__m256i x, __m256i by, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, by, 0x00),
                                             _mm256_clmulepi64_epi128(x, by, 0x11)),
                            next);
}

WIDE_CARRYLESS inline __m256i load_wide(const u8* bytes, u32 block) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 16 * block));
}

} // namespace

// Eight blocks in four registers; each block folds over the 128 bytes that follow it (the
// constants for 1024 and 1088 bits), then the eight, in order, into one.
WIDE_CARRYLESS void crc16_fold_blocks_wide(u16 crc, const u8* bytes, u32 blocks, u8 folded[16]) {
    const __m128i by_128 = _mm_set_epi64x(0xc100000000000000ll, (long long)0xccd0000000000000ull);
    const __m256i by_1024 =
        _mm256_set_epi64x((long long)0xd000000000000000ull, (long long)0xcdd1000000000000ull,
                          (long long)0xd000000000000000ull, (long long)0xcdd1000000000000ull);
    __m256i a =
        _mm256_xor_si256(load_wide(bytes, 0), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc)));
    __m256i b = load_wide(bytes, 2), c = load_wide(bytes, 4), d = load_wide(bytes, 6);
    u32 at = 8;
    for (; blocks - at >= 8; at += 8) {
        a = fold_wide(a, by_1024, load_wide(bytes, at));
        b = fold_wide(b, by_1024, load_wide(bytes, at + 2));
        c = fold_wide(c, by_1024, load_wide(bytes, at + 4));
        d = fold_wide(d, by_1024, load_wide(bytes, at + 6));
    }
    __m128i x = _mm256_castsi256_si128(a);
    x = fold(x, by_128, _mm256_extracti128_si256(a, 1));
    const __m256i rest[3] = {b, c, d};
    for (const __m256i& next : rest) {
        x = fold(x, by_128, _mm256_castsi256_si128(next));
        x = fold(x, by_128, _mm256_extracti128_si256(next, 1));
    }
    for (; at < blocks; ++at) x = fold(x, by_128, load(bytes, at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
}
#endif
