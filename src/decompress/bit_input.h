// The compressed stream of one file as bits, most significant bit of each byte first: the next
// `compressed_size` bytes of the source, then an endless run of 0 bits. A byte the source cannot
// supply within that budget enters as 0xFF, and the stream is marked as cut short.
#pragma once

#include "decompress/byte_source.h"

// Makes `source` the source of the bits and sets the budget; the source is read through a
// buffer of the decoder's own, whole buffers at a time, and never past the budget.
void set_bit_source(ByteSource source, u32 compressed_size);

void init_bits();
// Consumes n bits (0 to 16).
void skip_bits(u16 n);
// Takes the next n bits (0 to 16) as an unsigned number.
u16 get_bits(u16 n);
// The next 16 bits of the stream; bit 15 is the next to be consumed.
u16 bit_buffer();
// Whether the source ended (or failed) inside the budget and the filler bits were consumed.
bool bit_source_ended();
// Reads what is left of the budget, once the stream is decoded: whether the source held all of
// it. The bit input is spent afterwards.
bool bit_source_whole();
// Whether bits past the budget were consumed: taken, not only looked at.
bool bits_past_end();
