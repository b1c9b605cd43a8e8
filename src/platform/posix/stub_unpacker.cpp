// The packed installer stub's start: the stub's own image follows this program (packed_stub.h),
// packed, and is unpacked here to the addresses it was linked for, with each segment's access,
// before the stub is entered as the kernel would have entered it: with the same stack, so that
// it finds its arguments, environment and auxiliary vector as they were. The stub then runs as
// if it had been loaded itself; only this program's own pages (the packed image among them, read
// once) stay mapped beside it.
#include "platform/posix/packed_stub.h"
#include "platform/posix/system_calls.h"

asm(VANTREL_PROCESS_ENTRY_ASM);

// The packed image, which the build puts behind this program (stub_image.S).
extern "C" const unsigned char vantrel_packed_stub[];
extern "C" const unsigned char vantrel_packed_stub_end[];

namespace {

unsigned long long le(const unsigned char* at, int size) {
    unsigned long long value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

[[noreturn]] void refuse(const char* what, unsigned long length) {
    system_call(call::write, 2, long(what), long(length));
    sys_exit(2);
}

unsigned long page; // the kernel's, from the auxiliary vector

unsigned long page_down(unsigned long address) {
    return address & ~(page - 1);
}

unsigned long page_up(unsigned long address) {
    return (address + page - 1) & ~(page - 1);
}

// The page size the kernel gives in the auxiliary vector behind argv and the environment
// (AT_PAGESZ): 4 KiB on x86, 4, 16 or 64 KiB on ARM.
void find_page_size(long* stack) {
    page = 4096;
    long* at = stack + 1 + stack[0] + 1;
    while (*at != 0) ++at;
    for (++at; at[0] != 0; at += 2)
        if (at[0] == 6 /* AT_PAGESZ */ && at[1] > 0) page = (unsigned long)(at[1]);
}

// The ELF flags as mmap's protection: X is 1 there and 4 here, R the other way round.
long protection(unsigned flags) {
    return long((flags & 4 ? 1 : 0) | (flags & 2 ? 2 : 0) | (flags & 1 ? 4 : 0));
}

} // namespace

extern "C" [[noreturn]] __attribute__((used, visibility("hidden"))) void
vantrel_start(long* stack) {
    // The installer's own words for a damaged file: the whole file's check would have found it.
    static const char damaged[] = "The installation file is damaged.\n";
    static const char no_memory[] = "vantrel-sfx: no memory for the installer's program\n";
    find_page_size(stack);
    const unsigned char* header = vantrel_packed_stub;
    const PackedCount size = PackedCount(vantrel_packed_stub_end - vantrel_packed_stub);
    if (packed_checksum(header + packed_checked_from, size - packed_checked_from) !=
        le(header + 8, 8))
        refuse(damaged, sizeof damaged - 1);
    const unsigned segments = unsigned(le(header + 16, 2));
    const unsigned filter = unsigned(le(header + 18, 2));
    const PackedCount image_size = le(header + 20, 4);
    const unsigned long entry = le(header + 24, 8);
    const unsigned long low = le(header + 32, 8);
    const unsigned char* first = header + packed_header_size;
    const unsigned char* last = first + packed_segment_size * (segments - 1);
    const unsigned char* stream = first + packed_segment_size * segments;
    // All segments in one mapping where they were linked, never over anything mapped already.
    const unsigned long map_at = page_down(low);
    const unsigned long map_size = page_up(le(last, 8) + le(last + 8, 8)) - map_at;
    long mapped = system_call(call::mmap, long(map_at), long(map_size), 0x3 /* read, write */,
                              0x100022 /* private, anonymous, fixed unless taken */, -1, 0);
    if (mapped != long(map_at)) refuse(no_memory, sizeof no_memory - 1);
    if (!packed_unpack(stream, PackedCount(vantrel_packed_stub_end - stream),
                       reinterpret_cast<unsigned char*>(low), image_size))
        refuse(damaged, sizeof damaged - 1);
    if (filter == packed_x86_calls)
        packed_filter_x86_calls(reinterpret_cast<unsigned char*>(low), image_size, false);
    // Each segment's pages get its access; a page two segments share, both of theirs.
    unsigned long shared_page = ~0ul;
    unsigned shared_flags = 0;
    for (unsigned i = 0; i < segments; ++i) {
        const unsigned char* segment = first + packed_segment_size * i;
        unsigned long from = page_down(le(segment, 8));
        const unsigned long to = page_up(le(segment, 8) + le(segment + 8, 8));
        const unsigned flags = unsigned(le(segment + 16, 4));
        if (from == shared_page) {
            system_call(call::mprotect, long(from), long(page), protection(flags | shared_flags));
            from += page;
        }
        if (from < to) system_call(call::mprotect, long(from), long(to - from), protection(flags));
        shared_page = to - page;
        shared_flags = flags;
    }
    arch_enter_program(entry, stack);
}
