// The few library routines that compiled code calls on its own: block copies and fills. There
// is no C library on this target.
#include <cstddef>

#include "platform/types.h"

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
    u8* to = static_cast<u8*>(destination);
    const u8* from = static_cast<const u8*>(source);
    while (count >= 4) {
        u32 word;
        __builtin_memcpy(&word, from, 4); // a plain 4-byte move, never a call
        __builtin_memcpy(to, &word, 4);
        to += 4;
        from += 4;
        count -= 4;
    }
    while (count-- > 0) *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
    u8* to = static_cast<u8*>(destination);
    const u8* from = static_cast<const u8*>(source);
    if (to <= from || to >= from + count) return memcpy(destination, source, count);
    while (count-- > 0) to[count] = from[count];
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    u8* to = static_cast<u8*>(destination);
    while (count-- > 0) *to++ = u8(value);
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t count) {
    const u8* a = static_cast<const u8*>(left);
    const u8* b = static_cast<const u8*>(right);
    for (; count > 0; --count, ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

} // extern "C"

// 64-bit division, which the compiler leaves to a helper on a 32-bit target. Rare here (gauge
// fractions), so a plain shift-and-subtract does; its shifts are by constants, which compilers
// inline (clang at -Oz calls a helper for a shift by a variable count).
namespace {

unsigned long long divide(unsigned long long dividend, unsigned long long divisor,
                          unsigned long long* remainder) {
    unsigned long long quotient = 0, rest = 0;
    if (divisor == 0) {
        *remainder = 0;
        return ~0ull;
    }
    for (int bit = 0; bit < 64; ++bit) {
        rest = rest << 1 | dividend >> 63;
        dividend <<= 1;
        quotient <<= 1;
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= 1;
        }
    }
    *remainder = rest;
    return quotient;
}

} // namespace

extern "C" {

unsigned long long __udivdi3(unsigned long long a, unsigned long long b) {
    unsigned long long rest;
    return divide(a, b, &rest);
}

unsigned long long __umoddi3(unsigned long long a, unsigned long long b) {
    unsigned long long rest;
    divide(a, b, &rest);
    return rest;
}

} // extern "C"
