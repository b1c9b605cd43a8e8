// The CRC-16 over buffers of any length, up to the largest a u32 can count.
#include <sys/mman.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lh5/crc16.h"

namespace {

// The CRC's effect of one zero byte as a 16x16 matrix over GF(2), column j the image of bit j;
// powers of it give the CRC after any number of zero bytes without running over them.
using Matrix = std::array<u16, 16>;

u16 image(const Matrix& m, u16 v) {
    u16 out = 0;
    for (int j = 0; j < 16; ++j)
        if ((v >> j) & 1) out ^= m[std::size_t(j)];
    return out;
}

Matrix compose(const Matrix& a, const Matrix& b) { // a after b
    Matrix out{};
    for (std::size_t j = 0; j < 16; ++j) out[j] = image(a, b[j]);
    return out;
}

u16 crc_after_zeros(const Crc16Tables& tables, u16 crc, unsigned long long count) {
    Matrix step{};
    for (int j = 0; j < 16; ++j) {
        u16 bit = u16(1u << j);
        step[std::size_t(j)] = u16(tables.by_distance[0][bit & 0xFF] ^ (bit >> 8));
    }
    for (; count > 0; count >>= 1) {
        if (count & 1) crc = image(step, crc);
        step = compose(step, step);
    }
    return crc;
}

// The tables as filled, then with each faster way the processor offers turned off in turn: the
// 256-bit folding, the 128-bit folding; the byte tables take what is left.
std::vector<Crc16Tables> every_way(const Crc16Tables& filled) {
    std::vector<Crc16Tables> ways{filled};
#if VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY
    if (ways.back().wide_carryless) {
        ways.push_back(ways.back());
        ways.back().wide_carryless = false;
    }
#endif
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    if (ways.back().carryless) {
        ways.push_back(ways.back());
        ways.back().carryless = false;
    }
#endif
    return ways;
}

std::string way_name(const Crc16Tables& way) {
#if VANTREL_HAS_WIDE_CARRYLESS_MULTIPLY
    if (way.wide_carryless) return "256-bit folding";
#endif
#if VANTREL_HAS_CARRYLESS_MULTIPLY
    if (way.carryless) return "128-bit folding";
#endif
    (void)way;
    return "tables";
}

} // namespace

TEST(Crc16, CountsNearTheTopOfU32EndAndReadNothingPastTheBuffer) {
    static Crc16Tables tables;
    crc16_fill_tables(&tables);
    // 4 GiB of zero pages, and an unreadable page right behind the last byte counted.
    const unsigned long long span = 1ull << 32;
    void* mapped =
        mmap(nullptr, span + 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<u8*>(mapped);
    ASSERT_EQ(mprotect(bytes + span, 4096, PROT_NONE), 0);
    const u32 count = 0xFFFFFFF8u;
    const u8* start = bytes + (span - count);
    for (const Crc16Tables& way : every_way(tables))
        EXPECT_EQ(crc16_update(&way, 0x1D0F, start, count), crc_after_zeros(tables, 0x1D0F, count))
            << way_name(way);
    munmap(mapped, span + 4096);
}

TEST(Crc16, EveryWayAgreesWithTheTablesAtEveryLengthAndOffset) {
    static Crc16Tables filled;
    crc16_fill_tables(&filled);
    const std::vector<Crc16Tables> ways = every_way(filled);
    const Crc16Tables& tables_only = ways.back();
    if (ways.size() == 1) GTEST_SKIP() << "this processor has no carry-less multiplication";
    std::vector<u8> bytes(5000);
    u32 seed = 1;
    for (u8& b : bytes) b = u8((seed = seed * 1103515245 + 12345) >> 16);
    for (const Crc16Tables& way : ways) {
        for (u32 offset = 0; offset < 16; ++offset)
            for (u32 count = 0; count + offset <= bytes.size(); count += count < 300 ? 1 : 97)
                for (u16 crc : {u16(0), u16(0xBB3D), u16(0xFFFF)})
                    ASSERT_EQ(crc16_update(&way, crc, bytes.data() + offset, count),
                              crc16_update(&tables_only, crc, bytes.data() + offset, count))
                        << way_name(way) << ": " << count << " bytes at " << offset << " from "
                        << crc;
        // The check value of CRC-16/ARC, and a run of ones long enough for every folding step.
        const std::string check = "123456789";
        EXPECT_EQ(crc16_update(&way, 0, reinterpret_cast<const u8*>(check.data()), 9), 0xBB3D)
            << way_name(way);
        std::vector<u8> ones(4096, 0xFF);
        EXPECT_EQ(crc16_update(&way, 0, ones.data(), 4096),
                  crc16_update(&tables_only, 0, ones.data(), 4096))
            << way_name(way);
    }
}
