// The block decoder's chunks, by the way the build has (decode_compact.cpp, decode_fast.cpp, or
// both and a choice between them): the bit input is bit_input.cpp, the blocks' headers
// block_header.cpp.
#include "decompress/block_decoder.h"

#include "decompress/bit_input.h"
#include "decompress/block_state.h"

using namespace decoder_internal;

u8* ring_buffer = nullptr;

#if !VANTREL_COMPACT_DECODER && !VANTREL_FAST_DECODER
bool decoder_internal::compact_selected = false;

void decoder_select_compact(bool compact) {
    // The ring moves with the choice: a match from before a file's start reads the same bytes
    // either way.
    if (compact != compact_selected && ring_buffer != nullptr) {
        if (compact)
            __builtin_memcpy(ring_buffer, ring_buffer - ring_size, ring_size);
        else
            __builtin_memcpy(ring_buffer - ring_size, ring_buffer, ring_size);
    }
    compact_selected = compact;
}
#endif

bool decode_chunk(u32 count, u8* ring) {
    if (damaged) return false;
#if VANTREL_COMPACT_DECODER
    bool ok = decode_chunk_compact(count, ring);
#elif VANTREL_FAST_DECODER
    bool ok = decode_chunk_fast(count, ring);
#else
    bool ok = compact_selected ? decode_chunk_compact(count, ring) : decode_chunk_fast(count, ring);
#endif
    // A code may look ahead into the zero fill, but a symbol made of it is not the stream's.
    // Checked once a chunk: the use only grows, and the chunk is not handed on before this.
    if (bits_past_end()) damaged = true;
    return ok && !damaged;
}
