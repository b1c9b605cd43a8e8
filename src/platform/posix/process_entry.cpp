// The installer stub's entry point, in place of the C library's start files: the stub needs none
// of what they add (the frame and transactional-memory registrations, the _init/_fini sections,
// the ABI note), only the call of __libc_start_main. Without an init function the C library runs
// the program's initializer array itself. Compiled outside link-time optimization, so that the
// reference to main below is seen by the linker.
//
// At entry the stack holds argc, then argv and the environment; %rdx holds the function the
// dynamic loader wants called at exit. __libc_start_main(main, argc, argv, init, fini, rtld_fini,
// stack_end) never returns.
#if defined(__x86_64__)
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp                      # the outermost frame
    mov %rdx, %r9                       # rtld_fini
    pop %rsi                            # argc
    mov %rsp, %rdx                      # argv
    and $-16, %rsp                      # the call's stack alignment
    push %rax
    push %rsp                           # stack_end
    xor %r8d, %r8d                      # no fini
    xor %ecx, %ecx                      # no init
    mov $main, %edi
    call *__libc_start_main@GOTPCREL(%rip)
    hlt
    .size _start, . - _start
)");
#else
#error "the installer stub's entry point is written for x86-64"
#endif
