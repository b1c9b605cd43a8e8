// The installer stub's start, in place of the C library's: the kernel's entry point takes argc,
// argv, the environment and the auxiliary vector from the stack, runs the program's
// initializers and main, and ends the process with main's status. Also what the compiler and
// the C library's headers expect a program to provide (errno's location), and memory from the
// kernel (memory_pages.cpp). Compiled outside
// link-time optimization, so that the references from the entry's assembly are seen.
#include "platform/posix/memory_pages.h"
#include "platform/posix/process.h"
#include "platform/posix/system_calls.h"

int main(int argc, char** argv);

asm(VANTREL_PROCESS_ENTRY_ASM);

namespace {

char** environment = nullptr;
unsigned long* aux_vector = nullptr;
int error_number = 0;

} // namespace

extern "C" {

// One thread, so one errno.
__attribute__((visibility("hidden"))) int* __errno_location() {
    return &error_number;
}

using Initializer = void (*)();
extern Initializer __init_array_start[] __attribute__((weak, visibility("hidden")));
extern Initializer __init_array_end[] __attribute__((weak, visibility("hidden")));

[[noreturn]] __attribute__((used, visibility("hidden"))) void vantrel_start(long* stack) {
    int argc = int(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    environment = argv + argc + 1;
    char** entry = environment;
    while (*entry != nullptr) ++entry;
    aux_vector = reinterpret_cast<unsigned long*>(entry + 1);
    for (Initializer* at = __init_array_start; at != __init_array_end; ++at) (*at)();
    sys_exit(main(argc, argv));
}
}

char** process_environment() {
    return environment;
}

unsigned long process_aux_value(unsigned long type) {
    for (unsigned long* entry = aux_vector; entry != nullptr && entry[0] != 0; entry += 2)
        if (entry[0] == type) return entry[1];
    return 0;
}

void* host_block_alloc(unsigned long size) {
    return page_block_alloc(size);
}

void host_block_free(void* block) {
    page_block_free(block);
}
