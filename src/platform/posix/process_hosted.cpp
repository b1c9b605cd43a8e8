// The process's environment and memory through the C library, for the tests and the packing
// tool: the environment as the program changes it (setenv), and memory the sanitizers watch.
#include <cstdlib>
#include <sys/auxv.h>

#include "platform/posix/process.h"

extern char** environ;

char** process_environment() {
    return environ;
}

unsigned long process_aux_value(unsigned long type) {
    return getauxval(type);
}

void* host_block_alloc(unsigned long size) {
    return std::malloc(size == 0 ? 1 : size);
}

void host_block_free(void* block) {
    std::free(block);
}
