// The installer stub's memory, straight from the kernel: blocks of a power of two from 32 bytes
// to 64 KiB, each size with its own list of free blocks, cut from chunks of 64 KiB mapped as
// needed; a larger block is a mapping of its own. Freed blocks wait for the next of their size:
// the stub's few sizes recur (a stream's tables, a window's cells, a line of the read-me). The
// stub's host_block_alloc (process_entry.cpp); tests reach it by its own name.
#include "platform/posix/memory_pages.h"
#include "platform/posix/system_calls.h"

namespace {

constexpr unsigned header_bytes = 16; // keeps each block 16-aligned
constexpr unsigned smallest_shift = 5;
constexpr unsigned largest_shift = 16;
constexpr unsigned long chunk_bytes = 1ul << largest_shift;

struct BlockHeader {
    unsigned long size_class; // the shift of its size, or 0 for a mapping of its own
    unsigned long mapped;     // the size of that mapping
};
static_assert(sizeof(BlockHeader) == header_bytes);

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* free_blocks[largest_shift + 1];
unsigned char* chunk_at = nullptr;
unsigned long chunk_left = 0;

} // namespace

void* page_block_alloc(unsigned long size) {
    unsigned long whole = size + header_bytes;
    if (whole < size) return nullptr;
    unsigned shift = smallest_shift;
    while (shift <= largest_shift && (1ul << shift) < whole) ++shift;
    BlockHeader* header;
    if (shift > largest_shift) {
        unsigned long mapped = (whole + 4095) & ~4095ul;
        if (mapped < whole) return nullptr;
        header = static_cast<BlockHeader*>(sys_mmap_anonymous(mapped));
        if (header == nullptr) return nullptr;
        *header = BlockHeader{0, mapped};
        return header + 1;
    }
    if (free_blocks[shift] != nullptr) {
        FreeBlock* block = free_blocks[shift];
        free_blocks[shift] = block->next;
        header = reinterpret_cast<BlockHeader*>(block);
    } else {
        unsigned long bytes = 1ul << shift;
        if (chunk_left < bytes) {
            // What is left of the chunk stays unused: at most the size asked, below 64 KiB.
            chunk_at = static_cast<unsigned char*>(sys_mmap_anonymous(chunk_bytes));
            if (chunk_at == nullptr) {
                chunk_left = 0;
                return nullptr;
            }
            chunk_left = chunk_bytes;
        }
        header = reinterpret_cast<BlockHeader*>(chunk_at);
        chunk_at += bytes;
        chunk_left -= bytes;
    }
    *header = BlockHeader{shift, 0};
    return header + 1;
}

void page_block_free(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->size_class == 0) {
        sys_munmap(header, header->mapped);
        return;
    }
    // The link takes the header's place: its size class is read first.
    unsigned long size_class = header->size_class;
    auto* freed = reinterpret_cast<FreeBlock*>(header);
    freed->next = free_blocks[size_class];
    free_blocks[size_class] = freed;
}
