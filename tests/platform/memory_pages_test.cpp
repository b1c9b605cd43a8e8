#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/memory_pages.h"

namespace {

struct Block {
    unsigned char* at;
    unsigned long size;
    unsigned char fill;
};

bool holds(const Block& block) {
    for (unsigned long i = 0; i < block.size; ++i)
        if (block.at[i] != block.fill) return false;
    return true;
}

} // namespace

// The installer stub's own allocator: every block aligned, none overlapping another, each
// block's bytes its own until it is freed, freed blocks used again for their size.
TEST(MemoryPages, BlocksOfEverySizeKeepTheirBytesAndDoNotOverlap) {
    std::vector<Block> blocks;
    const unsigned long sizes[] = {0,    1,    15,    16,    17,    100,   980,   1024,
                                   4096, 8192, 25597, 60000, 65520, 65521, 70000, 1 << 20};
    unsigned char fill = 1;
    for (int round = 0; round < 3; ++round) {
        for (unsigned long size : sizes) {
            auto* at = static_cast<unsigned char*>(page_block_alloc(size));
            ASSERT_NE(at, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % 16, 0u) << size;
            std::memset(at, fill, size);
            blocks.push_back({at, size, fill++});
        }
        for (const Block& block : blocks) EXPECT_TRUE(holds(block)) << block.size;
        // Every other one freed; the rest keep their bytes while new ones take the room.
        for (std::size_t i = 0; i < blocks.size(); i += 2) page_block_free(blocks[i].at);
        std::vector<Block> kept;
        for (std::size_t i = 1; i < blocks.size(); i += 2) kept.push_back(blocks[i]);
        blocks = kept;
    }
    for (const Block& block : blocks) EXPECT_TRUE(holds(block)) << block.size;
    for (const Block& block : blocks) page_block_free(block.at);
    page_block_free(nullptr);
}

TEST(MemoryPages, AFreedBlockServesTheNextOfItsSize) {
    // A file's worth of the same allocation and release: one block, used again each time.
    void* first = page_block_alloc(980);
    page_block_free(first);
    for (int i = 0; i < 2000; ++i) {
        void* again = page_block_alloc(980);
        EXPECT_EQ(again, first);
        page_block_free(again);
    }
    // A block of another size does not take it.
    void* other = page_block_alloc(100);
    EXPECT_NE(other, first);
    page_block_free(other);
}

TEST(MemoryPages, ASizeNoMappingCanHoldIsRefused) {
    EXPECT_EQ(page_block_alloc(~0ul), nullptr);
    EXPECT_EQ(page_block_alloc(~0ul - 8), nullptr);
}
