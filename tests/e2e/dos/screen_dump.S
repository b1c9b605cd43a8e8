// SCRDUMP.COM: writes the 4,000 bytes of text video memory (B000h in mode 7, else B800h) and
// then the video mode byte to D:\SCREEN.BIN, so a test can compare the screen a DOS run left
// behind cell by cell.
    .code16
    .text
    .globl _start
_start:
    mov $0x3c00, %ax
    xor %cx, %cx
    mov $name, %dx
    int $0x21
    jc done
    mov %ax, %bx
    mov $0xb800, %ax
    mov $0x40, %cx
    mov %cx, %es
    cmpb $7, %es:0x49
    jne 1f
    mov $0xb000, %ax
1:  push %ds
    mov %ax, %ds
    xor %dx, %dx
    mov $4000, %cx
    mov $0x40, %ah
    int $0x21
    mov $0x40, %ax
    mov %ax, %ds
    mov $0x49, %dx
    mov $1, %cx
    mov $0x40, %ah
    int $0x21
    pop %ds
    mov $0x3e, %ah
    int $0x21
done:
    mov $0x4c00, %ax
    int $0x21
name:
    .asciz "D:\\SCREEN.BIN"
    .section .note.GNU-stack, "", @progbits
