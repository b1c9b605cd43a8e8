// Memory blocks straight from the kernel, for a program without the C library's malloc.
#pragma once

// A block of `size` bytes aligned to 16, or nullptr when the kernel has no memory for it.
void* page_block_alloc(unsigned long size);
// Its return (nullptr is ignored); the memory waits for the next block of its size.
void page_block_free(void* block);
