// EATMEM.COM: stays resident holding all conventional memory but 80 KiB, so that a program
// started after it can load but cannot obtain much more: a machine short of memory.
    .code16
    .text
    .globl _start
_start:
    mov $0x4a00, %ax                      // a .COM program owns all memory: keep only itself
    mov $(resident_end - _start + 0x100 + 15) / 16, %bx
    int $0x21
    mov $0x4800, %ax                      // asking for too much tells the largest free block
    mov $0xffff, %bx
    int $0x21
    sub $0x1400, %bx
    jbe 1f
    mov $0x4800, %ax                      // taken and never given back
    int $0x21
1:  mov $0x3100, %ax
    mov $(resident_end - _start + 0x100 + 15) / 16, %dx
    int $0x21
resident_end:
    .section .note.GNU-stack, "", @progbits
