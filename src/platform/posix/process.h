// The process as the kernel started it: its environment and auxiliary vector, and memory for
// the layer's own tables. The installer stub takes them from its start-up stack and the kernel
// (process_entry.cpp); tests and the packing tool from the C library (process_hosted.cpp).
#pragma once

#include "platform/types.h"

// The environment as NAME=value strings, ending in a null pointer.
char** process_environment();
// The value of the auxiliary vector's entry of `type` (AT_EXECFN, ...); 0 when there is none.
unsigned long process_aux_value(unsigned long type);

// The value of the environment variable `name`, or nullptr when it is not set.
const char* environment_value(const char* name);

// A block of `size` bytes aligned to 16 for the layer's own use, of any size (nullptr when the
// host has no memory for it), and its return. mem_alloc takes its blocks from here too.
void* host_block_alloc(unsigned long size);
void host_block_free(void* block);
