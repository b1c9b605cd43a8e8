/* The DOS installer's image: code, data and stack in one real-mode segment, from offset 0. Code
   and stack must lie in its first 64 KiB (IP and SP are 16-bit); data may run further. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest calls take under 2 KiB (gcc -fstack-usage: an unattended run's destination check,
   make_path's two path copies and a DOS call below them, about 1.6 KiB with the frames above):
   5 KiB leaves room for that more than twice over, and for what interrupts push. */
STACK_SIZE = 0x1400;

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.start))
        *(.text .text.*)
    }
    __text_end = .;
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .init_array : { *(.init_array* .ctors*) }
    . = ALIGN(16);
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    . = . + STACK_SIZE;
    __stack_top = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

ASSERT(SIZEOF(.init_array) == 0, "the installer has no start-up constructors to run")
ASSERT(__text_end <= 0x10000, "the installer's code must fit in 64 KiB")
ASSERT(__stack_top <= 0xfffe, "the installer's data, bss and stack must fit in 64 KiB")
