// Entry of the DOS installer, flat real mode, and the gate to DOS and BIOS services.
//
// DOS loads the image at offset 0 of the segment after the PSP and jumps to its first byte with
// DS = ES = PSP. Code, data and stack share that segment, so 32-bit near pointers are offsets
// from it; flat real mode gives DS, ES, FS and GS a 4 GiB limit, so that those offsets also reach
// heap blocks above the image and text video memory.

// The core's int main(int, char**): clang compiling freestanding code gives main no special
// treatment and so its C++ name; GCC keeps the plain one.
#ifdef __clang__
#define program_main _Z4mainiPPc
#else
#define program_main main
#endif

    .code16
    .section .start, "ax"
    .globl _start
_start:
    jmp real_start

    // Read by the build tool that writes the MZ header.
    .balign 4
    .ascii "VSFX"
    .long __image_end
    .long __stack_top

real_start:
    mov %cs, %ax
    mov %ax, %ds
    mov %es, dos_psp_segment
    mov %ax, dos_load_segment
    mov %ax, %es

    // A 386 or later: an 8086 keeps flags bits 12-15 set, a 286 in real mode keeps them clear.
    // Only 8086 instructions until this is known.
    pushf
    pop %cx
    mov %cx, %ax
    and $0x0fff, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xf000, %ax
    cmp $0xf000, %ax
    je not_386
    mov %cx, %ax
    or $0xf000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    and $0xf000, %ax
    jz not_386

    // Protected mode already on means virtual 8086 mode under a memory manager: flat real mode
    // cannot be entered from there.
    smsw %ax
    test $1, %al
    jnz in_v86_mode

    cli
    mov %ds, %ax
    mov %ax, %ss
    movl $__stack_top, %esp
    sti
    cld

    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb

    // Ctrl-Break would end the run wherever DOS noticed it, leaving a half-written temporary
    // file and the screen as the run had it: it is ignored, as a key is at every prompt. DOS
    // puts back its own handler when the program ends.
    mov $0x2523, %ax
    mov $ignore_break, %dx
    int $0x21

    calll dos_enter_flat_mode
    // main(0, nullptr), its arguments in registers (the program's convention) and on the stack.
    xorl %eax, %eax
    xorl %edx, %edx
    pushl $0
    pushl $0
    calll program_main
    mov $0x4c, %ah
    int $0x21

ignore_break:
    iret

not_386:
    mov $message_386, %dx
    mov $message_386_end - message_386, %cx
    jmp fail
in_v86_mode:
    mov $message_v86, %dx
    mov $message_v86_end - message_v86, %cx
fail:
    mov $2, %bx
    mov $0x40, %ah
    int $0x21
    mov $0x4c02, %ax
    int $0x21

message_386:
    .ascii "vantrel-sfx: this installer needs a 386 or later.\r\n"
message_386_end:
message_v86:
    .ascii "vantrel-sfx: this installer needs real mode; start DOS without a memory manager such as EMM386.\r\n"
message_v86_end:

    .text
// One 4 GiB data segment: loaded in protected mode and left in the segment registers' hidden
// limits when real mode comes back. Called again after each DOS or BIOS call, in case a handler
// switched modes on its own and left 64 KiB limits behind.
    .globl dos_enter_flat_mode
dos_enter_flat_mode:
    pushl %eax
    pushl %ebx
    pushf
    cli
    xorl %eax, %eax
    mov %cs, %ax
    shll $4, %eax
    addl $gdt, %eax
    movl %eax, gdt_pointer + 2
    lgdtl gdt_pointer
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  mov $8, %bx
    mov %bx, %ds
    mov %bx, %es
    mov %bx, %fs
    mov %bx, %gs
    andb $0xfe, %al
    movl %eax, %cr0
    jmp 2f
2:  mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %fs
    mov %ax, %gs
    popf
    popl %ebx
    popl %eax
    retl

// void dos_interrupt(u32 number, DosRegs* regs): interrupt 10h or 21h with the registers of
// `regs`, which receives the registers and flags the service returns.
    .globl dos_interrupt
dos_interrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    push %ds
    push %es
    movl 24(%esp), %eax
    movl 28(%esp), %ebp
    pushl %ebp
    pushl %eax
    movl 0(%ebp), %eax
    movl 4(%ebp), %ebx
    movl 8(%ebp), %ecx
    movl 12(%ebp), %edx
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    mov 26(%ebp), %es
    mov 24(%ebp), %ds
    cmpb $0x10, (%esp)
    je 1f
    // DOS 2 leaves SS:SP as the program it started left them (function 4Bh); kept where the
    // code is, the one segment that stays.
    mov %ss, %cs:saved_ss
    movl %esp, %cs:saved_esp
    int $0x21
    mov %cs:saved_ss, %ss
    movl %cs:saved_esp, %esp
    jmp 2f
1:  int $0x10
2:  pushf
    xchgl 6(%esp), %ebp
    movl %eax, 0(%ebp)
    movl %ebx, 4(%ebp)
    movl %ecx, 8(%ebp)
    movl %edx, 12(%ebp)
    movl %esi, 16(%ebp)
    movl %edi, 20(%ebp)
    mov %ds, 24(%ebp)
    mov %es, 26(%ebp)
    pop %ax
    mov %ax, 28(%ebp)
    addl $8, %esp
    pop %es
    pop %ds
    calll dos_enter_flat_mode
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

saved_ss:
    .word 0
saved_esp:
    .long 0

    .data
    .balign 8
gdt:
    .quad 0
    .word 0xffff, 0x0000
    .byte 0x00, 0x92, 0xcf, 0x00
gdt_end:
gdt_pointer:
    .word gdt_end - gdt - 1
    .long 0

    // Set before the bss is cleared.
    .globl dos_psp_segment, dos_load_segment
dos_psp_segment:
    .word 0
dos_load_segment:
    .word 0
    .section .note.GNU-stack, "", @progbits
