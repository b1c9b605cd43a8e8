// The -lh5- block decoder: LZ77 with static Huffman codes and an 8 KiB dictionary, decoded in
// chunks into the ring buffer, which is also the dictionary.
#pragma once

#include "decompress/decoder_way.h"
#include "lh5/lh5_format.h"

// The dictionary and the chunks' output in one: a chunk never outgrows the window.
constexpr u32 ring_size = window_size;
extern u8* ring_buffer;

// Two ways to decode the same streams to the same bytes: the compact one keeps the ring alone
// (the DOS build, VANTREL_COMPACT_DECODER, has only this one); the fast one keeps the ring as a
// history block in front of the chunk's output, ring_buffer, with a margin behind it, and
// tables of 32-bit entries (the POSIX stub, VANTREL_FAST_DECODER, has only this one). The
// libraries that tests and the packing tool link have both.
#if VANTREL_COMPACT_DECODER
constexpr u32 ring_block_size = ring_size;
constexpr u32 ring_offset = 0;
#else
constexpr u32 ring_margin = 16; // what a match's last word may write past the chunk
constexpr u32 ring_block_size = 2 * ring_size + ring_margin;
constexpr u32 ring_offset = ring_size;
#if !VANTREL_FAST_DECODER
// Tests run their cases through both ways; the fast one is the default. Chosen between
// streams, never inside one.
void decoder_select_compact(bool compact);
#endif
#endif

// Begins a new stream; the bit source and budget are set first.
void decoder_reset();

// Obtains the bit input's read buffer where it is a memory block (the DOS build, whose one
// segment has no room for it); false when it cannot be had. Elsewhere it is always there.
bool bit_input_alloc();

// Produces exactly `count` (1 to 8192) bytes into ring[0 .. count - 1]. False when the stream
// is damaged: a code set that could lead outside the decoder's arrays, or symbols made of bits
// past the stream's compressed size. The stream's decoding ends there.
bool decode_chunk(u32 count, u8* ring);

// The code sets of a block, for tests of the stream format.
bool read_small_set(u16 size, u16 width, i16 special);
bool read_litlen_set();
// Whether a damaged code set was met since the last reset.
bool stream_damaged();
