#include "decompress/decode_stream.h"

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/code_table.h"
#include "lh5/crc16.h"
#include "platform/platform.h"

namespace {

Crc16Tables* crc16_tables = nullptr;
u16 stream_crc = 0;

} // namespace

bool decoder_alloc() {
    if (litlen_table != nullptr) return true;
    if (!bit_input_alloc()) return false;
    auto* table = static_cast<u16*>(mem_alloc((1u << litlen_index_bits) * sizeof(u16)));
    auto* small = static_cast<u16*>(mem_alloc((1u << small_index_bits) * sizeof(u16)));
    auto* ring = static_cast<u8*>(mem_alloc(ring_block_size));
    auto* zeros = static_cast<u16*>(mem_alloc(tree_nodes * 2));
    auto* ones = static_cast<u16*>(mem_alloc(tree_nodes * 2));
    auto* lengths = static_cast<u8*>(mem_alloc(litlen_symbols));
    auto* small_set = static_cast<u8*>(mem_alloc(codelen_symbols));
    auto* crc = static_cast<Crc16Tables*>(mem_alloc(sizeof(Crc16Tables)));
    if (table == nullptr || small == nullptr || ring == nullptr || zeros == nullptr ||
        ones == nullptr || lengths == nullptr || small_set == nullptr || crc == nullptr) {
        void* blocks[] = {table, small, ring, zeros, ones, lengths, small_set, crc};
        for (void* block : blocks)
            if (block != nullptr) mem_free(block);
        return false;
    }
    // A match reaching back before the first file's start copies zeros, not leftover memory.
    for (u32 i = 0; i < ring_block_size; ++i) ring[i] = 0;
    litlen_table = table;
    small_table = small;
    ring_buffer = ring + ring_offset;
    zero_child = zeros;
    one_child = ones;
    litlen_lengths = lengths;
    small_lengths = small_set;
    crc16_tables = crc;
    crc16_fill_tables(crc16_tables);
    return true;
}

u16 decoder_crc16(u16 crc, const u8* bytes, u32 count) {
    return crc16_update(crc16_tables, crc, bytes, count);
}

u16 extracted_crc() {
    return stream_crc;
}

i16 decode_stream(ByteSource source, u32 compressed_size, u32 uncompressed_size, u16 crc,
                  ByteSink sink) {
    stream_crc = 0;
    set_bit_source(source, compressed_size);
    decoder_reset();
    for (u32 left = uncompressed_size; left > 0;) {
        u32 n = left > ring_size ? ring_size : left;
        bool decoded = decode_chunk(n, ring_buffer);
        // A source that ends inside the stream has fed the decoder filler bytes: whatever they
        // decoded to, the file is cut short.
        if (bit_source_ended()) return extract_incomplete;
        if (!decoded) return extract_damaged;
        if (!sink.write(sink.context, ring_buffer, n)) return extract_not_written;
        stream_crc = crc16_update(crc16_tables, stream_crc, ring_buffer, n);
        left -= n;
    }
    // A stream whose last bytes are missing is cut short, even where its decoding never took
    // them: which bytes the decoder looked at ahead of its codes is no part of the result.
    if (!bit_source_whole()) return extract_incomplete;
    return stream_crc == crc ? extract_ok : extract_damaged;
}
