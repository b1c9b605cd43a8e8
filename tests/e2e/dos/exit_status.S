// RUNME.COM: a program an installation runs after its last file. It leaves RAN.TXT in the current
// directory, holding its command tail, so that a test sees where and with what it ran, and ends
// with the status the tail's first digit gives (0 without one).
    .code16
    .text
    .globl _start
_start:
    mov $0x3c00, %ax                      // create RAN.TXT
    xor %cx, %cx
    mov $name, %dx
    int $0x21
    jc 1f
    mov %ax, %bx
    xor %cx, %cx                          // the tail: its length at 80h, its text at 81h
    mov 0x80, %cl
    mov $0x81, %dx
    mov $0x4000, %ax
    int $0x21
    mov $0x3e00, %ax
    int $0x21
1:  xor %cx, %cx
    mov 0x80, %cl
    mov $0x81, %si
    xor %al, %al
2:  jcxz 3f
    mov (%si), %bl
    inc %si
    dec %cx
    cmp $'0', %bl
    jb 2b
    cmp $'9', %bl
    ja 2b
    mov %bl, %al
    sub $'0', %al
3:  mov $0x4c, %ah
    int $0x21
name:
    .asciz "RAN.TXT"
    .section .note.GNU-stack, "", @progbits
