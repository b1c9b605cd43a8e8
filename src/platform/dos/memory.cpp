// Memory blocks from DOS (interrupt 21h, 48h and 49h), in paragraphs above the image.
#include "platform/dos/dos.h"
#include "platform/platform.h"

void* mem_alloc(u32 size) {
    if (size == 0 || size > 0xFFF0) return nullptr;
    DosRegs regs = dos_regs(0x4800);
    regs.ebx = (size + 15) >> 4;
    if (!int21(regs)) return nullptr;
    return dos_near(u16(regs.eax));
}

void mem_free(void* block) {
    if (block == nullptr) return;
    DosRegs regs = dos_regs(0x4900);
    regs.es = u16(dos_linear(block) >> 4);
    int21(regs);
}

// The Linux names a DOS installer never reads are the only user of large blocks.
void* mem_alloc_large(u32) {
    return nullptr;
}

void mem_free_large(void*) {}
