// The installer stub's own memcpy, memmove, memcmp (and bcmp) and memset, which the compiler calls
// for copies, comparisons and fills: the stub has no C library. The few and short ones the stub
// makes need no more than these loops. Compiled outside link-time optimization and without the
// compiler's own idea of these functions, which would turn the loops back into calls of
// themselves.
#include <cstddef>

extern "C" {

__attribute__((visibility("hidden"))) void* memmove(void* to, const void* from, std::size_t count) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (out < in) {
        for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
    } else {
        while (count > 0) {
            --count;
            out[count] = in[count];
        }
    }
    return to;
}

__attribute__((visibility("hidden"))) void* memcpy(void* to, const void* from, std::size_t count) {
    return memmove(to, from, count);
}

__attribute__((visibility("hidden"))) int memcmp(const void* a, const void* b, std::size_t count) {
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < count; ++i)
        if (left[i] != right[i]) return left[i] - right[i];
    return 0;
}

// What clang calls where only equality matters.
__attribute__((visibility("hidden"))) int bcmp(const void* a, const void* b, std::size_t count) {
    return memcmp(a, b, count);
}

// The string instruction: no longer than a loop, and as fast as the library's on the decoder's
// fills of its 16 KiB table.
__attribute__((visibility("hidden"))) void* memset(void* to, int value, std::size_t count) {
    void* out = to;
    asm volatile("rep stosb" : "+D"(out), "+c"(count) : "a"(value) : "memory");
    return to;
}
}
