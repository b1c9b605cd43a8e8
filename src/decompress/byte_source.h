// Where the decoder's compressed bytes come from: a read callback and its context. Extraction
// wraps the installer's own file in one; the packing tool, tests and fuzz targets read memory.
#pragma once

#include "platform/types.h"

struct ByteSource {
    // Copies up to `count` bytes into `buffer` and returns how many: 0 at the end, -1 on an
    // error. The decoder asks for a whole buffer at a time, so a call is rare.
    i32 (*read)(void* context, u8* buffer, u32 count);
    void* context;
};

// Bytes in memory, read from the front. `taken` counts the bytes read so far.
struct MemoryBytes {
    const u8* bytes;
    u32 size;
    u32 taken;
};

// A source that reads `memory`, which must outlive it.
ByteSource memory_source(MemoryBytes* memory);
