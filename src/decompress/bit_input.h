// The compressed stream of one file as bits, most significant bit of each byte first: the next
// `compressed_size` bytes of the payload, then an endless run of 0 bits. A byte the payload file
// cannot supply within that budget enters as 0xFF, and the stream is marked as cut short.
#pragma once

#include "payload/payload.h"

// Makes the payload the source of the bits and sets the budget; the source is read through a
// buffer of the decoder's own, never past the budget.
void set_bit_source(PayloadStream* source, u32 compressed_size);

void init_bits();
// Consumes n bits (0 to 16).
void fill_bits(u16 n);
// Takes the next n bits (0 to 16) as an unsigned number.
u16 get_bits(u16 n);
// The next 16 bits of the stream; bit 15 is the next to be consumed.
u16 bit_buffer();
// Whether the payload file ended (or failed) inside the budget.
bool bit_source_ended();
