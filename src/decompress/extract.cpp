#include "decompress/extract.h"

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/code_table.h"

namespace {

u16* crc16_table = nullptr;
// crc16_slices[k - 1][i]: the CRC of byte i followed by k zero bytes. With them eight bytes fold
// in at once from eight independent lookups, instead of a chain of one lookup after another.
constexpr u32 crc16_slice_count = 7;
u16 (*crc16_slices)[256] = nullptr;
u16 file_crc = 0;

void fill_crc16_tables() {
    for (u32 i = 0; i < 256; ++i) {
        u16 x = u16(i);
        for (int step = 0; step < 8; ++step)
            x = (x & 1) != 0 ? u16((x >> 1) ^ 0xA001) : u16(x >> 1);
        crc16_table[i] = x;
    }
    for (u32 i = 0; i < 256; ++i) {
        u16 x = crc16_table[i];
        for (u32 k = 0; k < crc16_slice_count; ++k) {
            x = u16(crc16_table[x & 0xFF] ^ (x >> 8));
            crc16_slices[k][i] = x;
        }
    }
}

} // namespace

bool decoder_alloc() {
    if (litlen_table != nullptr) return true;
    auto* table = static_cast<u16*>(mem_alloc(4096 * 2));
    auto* small = static_cast<u16*>(mem_alloc(256 * 2));
    auto* ring = static_cast<u8*>(mem_alloc(ring_size));
    auto* zeros = static_cast<u16*>(mem_alloc(tree_nodes * 2));
    auto* ones = static_cast<u16*>(mem_alloc(tree_nodes * 2));
    auto* lengths = static_cast<u8*>(mem_alloc(litlen_symbols));
    auto* small_set = static_cast<u8*>(mem_alloc(codelen_symbols));
    auto* crc = static_cast<u16*>(mem_alloc(256 * 2));
    auto* slices = static_cast<u16(*)[256]>(mem_alloc(crc16_slice_count * 256 * 2));
    if (table == nullptr || small == nullptr || ring == nullptr || zeros == nullptr ||
        ones == nullptr || lengths == nullptr || small_set == nullptr || crc == nullptr ||
        slices == nullptr) {
        void* blocks[] = {table, small, ring, zeros, ones, lengths, small_set, crc, slices};
        for (void* block : blocks)
            if (block != nullptr) mem_free(block);
        return false;
    }
    // A match reaching back before the first file's start copies zeros, not leftover memory.
    for (u32 i = 0; i < ring_size; ++i) ring[i] = 0;
    litlen_table = table;
    small_table = small;
    ring_buffer = ring;
    zero_child = zeros;
    one_child = ones;
    litlen_lengths = lengths;
    small_lengths = small_set;
    crc16_table = crc;
    crc16_slices = slices;
    fill_crc16_tables();
    return true;
}

u16 crc16_update(u16 crc, const u8* bytes, u32 count) {
    const u16(*t)[256] = crc16_slices;
    u32 i = 0;
    for (; i + 8 <= count; i += 8) {
        // The CRC is linear: the running value folds into the first two bytes, and each byte
        // then contributes its own value carried over the bytes behind it.
        u32 low = u32(crc) ^ (u32(bytes[i]) | u32(bytes[i + 1]) << 8);
        crc = u16(t[6][low & 0xFF] ^ t[5][low >> 8] ^ t[4][bytes[i + 2]] ^ t[3][bytes[i + 3]] ^
                  t[2][bytes[i + 4]] ^ t[1][bytes[i + 5]] ^ t[0][bytes[i + 6]] ^
                  crc16_table[bytes[i + 7]]);
    }
    for (; i < count; ++i) crc = u16(crc16_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

u16 extracted_crc() {
    return file_crc;
}

i16 extract_file(PayloadStream* payload, const char* target_path, u32 compressed_size,
                 u32 uncompressed_size, u16 crc) {
    if (!decoder_alloc()) platform_fatal("not enough memory to unpack the files");
    file_crc = 0;
    u32 start = 0;
    if (!file_position(payload->file, &start)) return extract_incomplete;
    // Where the next record begins, whatever the decoding takes from the stream.
    const u32 next_record = start + 4 + compressed_size;
    auto leave_at_next_record = [&](i16 result) -> i16 {
        if (next_record < start || !file_seek_start(payload->file, next_record))
            return extract_incomplete;
        return result;
    };

    u8 prefix[4];
    if (file_read(payload->file, prefix, 4) != 4) return extract_incomplete;
    u32 total = u32(prefix[0]) | u32(prefix[1]) << 8 | u32(prefix[2]) << 16 | u32(prefix[3]) << 24;
    // One damaged byte here could otherwise make us write gigabytes before the CRC could tell.
    if (total != uncompressed_size) return leave_at_next_record(extract_damaged);

    // Without a target the stream is only decoded and checked.
    FileHandle target = no_file;
    if (target_path != nullptr && (target = file_create_replacement(target_path)) == no_file)
        return leave_at_next_record(extract_not_written);

    set_bit_source(payload, compressed_size);
    decoder_reset();
    i16 result = extract_ok;
    u32 left = total;
    while (left > 0) {
        u32 n = left > ring_size ? ring_size : left;
        bool decoded = decode_chunk(n, ring_buffer);
        // A payload that ends inside the stream has fed the decoder filler bytes: whatever they
        // decoded to, the file is cut short.
        if (bit_source_ended()) {
            result = extract_incomplete;
            break;
        }
        if (!decoded) {
            result = extract_damaged;
            break;
        }
        if (target != no_file && file_write(target, ring_buffer, n) != i32(n)) {
            result = extract_not_written;
            break;
        }
        file_crc = crc16_update(file_crc, ring_buffer, n);
        left -= n;
        show_progress(total - left);
    }
    if (result == extract_ok && file_crc != crc) result = extract_damaged;
    if (target == no_file) {
    } else if (result != extract_ok) {
        file_discard_replacement(target);
    } else if (!file_commit_replacement(target)) {
        result = extract_not_written;
    }
    if (result == extract_incomplete) return result;
    return leave_at_next_record(result);
}
