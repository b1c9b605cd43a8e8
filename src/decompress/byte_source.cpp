/*
 * Serves reads from a memory block through the callback, advancing its cursor.
 */
#include "decompress/byte_source.h"

namespace {

i32 read_memory(void* context, u8* buffer, u32 count) {
    auto* memory = static_cast<MemoryBytes*>(context);
    // Relies on taken never exceeding size; otherwise this unsigned difference would wrap.
    u32 left = memory->size - memory->taken;
    u32 n = count < left ? count : left;
    __builtin_memcpy(buffer, memory->bytes + memory->taken, n);
    memory->taken += n;
    return i32(n);
}

} // namespace

ByteSource memory_source(MemoryBytes* memory) {
    return ByteSource{read_memory, memory};
}
