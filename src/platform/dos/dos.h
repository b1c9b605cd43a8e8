// The DOS side of the platform layer: registers for DOS and BIOS services, and the conversion of
// near pointers (offsets from the program's segment) to the segment:offset addresses DOS takes.
#pragma once

#include "platform/types.h"

struct DosRegs {
    u32 eax, ebx, ecx, edx, esi, edi;
    u16 ds, es;
    u16 flags;
};

extern "C" {
// In start.S, which takes both arguments from the stack.
__attribute__((regparm(0))) void dos_interrupt(u32 number, DosRegs* regs);
extern u16 dos_psp_segment;
extern u16 dos_load_segment;
}

constexpr u16 carry_flag = 0x0001;

// Registers with DS and ES at the program's segment, so that DX, SI and DI may hold near
// pointers below 64 KiB; far buffers go through dos_far().
inline DosRegs dos_regs(u32 eax) {
    DosRegs regs{};
    regs.eax = eax;
    regs.ds = dos_load_segment;
    regs.es = dos_load_segment;
    return regs;
}

// Calls int 21h; true when the service did not report an error (carry clear).
// The error code of the last DOS call that failed (AX with the carry set), for its words.
extern u16 dos_last_error;
inline bool int21(DosRegs& regs) {
    dos_interrupt(0x21, &regs);
    if ((regs.flags & carry_flag) == 0) return true;
    dos_last_error = u16(regs.eax);
    return false;
}
inline void int10(DosRegs& regs) {
    dos_interrupt(0x10, &regs);
}

inline u32 dos_linear(const void* near_pointer) {
    return (u32(dos_load_segment) << 4) + u32(reinterpret_cast<std::uintptr_t>(near_pointer));
}

// A near pointer as segment (into `segment`) and an offset below 16 (the result), so that DOS can
// reach up to 65,520 bytes from it.
inline u16 dos_far(const void* near_pointer, u16* segment) {
    u32 linear = dos_linear(near_pointer);
    *segment = u16(linear >> 4);
    return u16(linear & 15);
}

inline void* dos_near(u16 segment) {
    return reinterpret_cast<void*>(
        std::uintptr_t((u32(segment) << 4) - (u32(dos_load_segment) << 4)));
}

// A byte at segment:offset anywhere in the first megabyte.
inline u8 dos_peek(u16 segment, u16 offset) {
    u8 value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(u32(offset))
                 : "memory");
    return value;
}
