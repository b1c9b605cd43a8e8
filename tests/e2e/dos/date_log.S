// DATELOG.COM: a resident hook on interrupt 21h that records every "set file date and time"
// (5701h) with the path the handle was opened by, one line "PATH TIME DATE" (hex) per call in
// D:\DATES.TXT. The emulator the tests run in accepts the call without keeping the date, so the
// tests read what the installer asked for here.
    .code16
    .text
    .globl _start
_start:
    jmp install

old_vector:
    .long 0
busy:
    .byte 0
log_name:
    .asciz "D:\\DATES.TXT"
line:
    .space 96
    .equ name_size, 80
    .equ max_handles, 20
names:
    .space name_size * max_handles

handler:
    cmpb $0, %cs:busy
    jne chain
    cmp $0x3d, %ah
    je on_open
    cmp $0x5701, %ax
    je on_set_date
chain:
    ljmp *%cs:old_vector

// Opened: remember the path under the new handle.
on_open:
    pushf
    lcall *%cs:old_vector
    jc 9f
    cmp $max_handles, %ax
    jae 9f
    push %ax
    push %cx
    push %dx
    push %si
    push %di
    push %es
    mov %dx, %si
    push %cs
    pop %es
    mov $name_size, %cx
    mul %cx                    // AX = handle * name_size; DX comes back from the stack
    mov %ax, %di
    add $names, %di
    dec %cx
1:  lodsb
    stosb
    test %al, %al
    jz 2f
    loop 1b
    movb $0, %es:(%di)
2:  pop %es
    pop %di
    pop %si
    pop %dx
    pop %cx
    pop %ax
    clc
9:  lret $2                    // keep the flags of the call, not those of the caller

on_set_date:
    movb $1, %cs:busy
    push %ax
    push %bx
    push %cx
    push %dx
    push %si
    push %di
    push %ds
    push %es
    push %cs
    pop %es
    mov $line, %di
    cmp $max_handles, %bx
    jae 3f
    push %cx
    push %dx
    mov %bx, %ax
    mov $name_size, %cx
    mul %cx
    mov %ax, %si
    add $names, %si
    push %cs
    pop %ds
    pop %dx
    pop %cx
1:  lodsb
    test %al, %al
    jz 3f
    stosb
    jmp 1b
3:  push %cs
    pop %ds
    mov $' ', %al
    stosb
    mov %cx, %ax
    call put_hex
    mov $' ', %al
    stosb
    mov %dx, %ax
    call put_hex
    mov $13, %al
    stosb
    mov $10, %al
    stosb
    mov %di, %cx
    sub $line, %cx
    push %cx
    mov $0x3d01, %ax
    mov $log_name, %dx
    int $0x21
    pop %cx
    jc 4f
    mov %ax, %bx
    push %cx
    mov $0x4202, %ax
    xor %cx, %cx
    xor %dx, %dx
    int $0x21
    pop %cx
    mov $0x40, %ah
    mov $line, %dx
    int $0x21
    mov $0x3e, %ah
    int $0x21
4:  pop %es
    pop %ds
    pop %di
    pop %si
    pop %dx
    pop %cx
    pop %bx
    pop %ax
    movb $0, %cs:busy
    jmp chain

// AX as four hex digits at ES:DI.
put_hex:
    mov $4, %cx
1:  rol $4, %ax
    push %ax
    and $0x0f, %al
    add $'0', %al
    cmp $'9', %al
    jbe 2f
    add $7, %al
2:  stosb
    pop %ax
    loop 1b
    ret

resident_end:

install:
    mov $0x3c00, %ax           // an empty log
    xor %cx, %cx
    mov $log_name, %dx
    int $0x21
    jc 1f
    mov %ax, %bx
    mov $0x3e, %ah
    int $0x21
1:  mov $0x3521, %ax
    int $0x21
    mov %bx, old_vector
    mov %es, old_vector + 2
    mov $0x2521, %ax
    mov $handler, %dx
    int $0x21
    mov $(resident_end - _start + 0x100 + 15) / 16, %dx
    mov $0x3100, %ax
    int $0x21
    .section .note.GNU-stack, "", @progbits
