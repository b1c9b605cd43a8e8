// The packed stub's image (pack_stub.cpp), among the unpacker's constants: the build names its
// file in VANTREL_PACKED_IMAGE.
    .section .rodata.vantrel_packed_stub, "a"
    .balign 8
    .globl vantrel_packed_stub
    .hidden vantrel_packed_stub
vantrel_packed_stub:
    .incbin VANTREL_PACKED_IMAGE
    .globl vantrel_packed_stub_end
    .hidden vantrel_packed_stub_end
vantrel_packed_stub_end:
    .section .note.GNU-stack, "", %progbits
