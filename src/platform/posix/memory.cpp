#include "platform/platform.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/process.h"

namespace {
// Negative forces no failure; 0 persists, refusing every request until set again.
i32 successes_before_failure = -1;
}

void* mem_alloc(u32 size) {
    if (size > 60000) return nullptr;
    if (successes_before_failure == 0) return nullptr;
    if (successes_before_failure > 0) --successes_before_failure;
    return host_block_alloc(size);
}

void mem_free(void* block) {
    host_block_free(block);
}

void* mem_alloc_large(u32 size) {
    if (successes_before_failure == 0) return nullptr;
    if (successes_before_failure > 0) --successes_before_failure;
    return host_block_alloc(size == 0 ? 1 : size);
}

void mem_free_large(void* block) {
    host_block_free(block);
}

void mem_fail_after(i32 successes) {
    successes_before_failure = successes;
}

void memory_reset() {
    successes_before_failure = -1;
}
