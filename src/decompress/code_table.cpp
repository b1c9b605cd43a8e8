#include "decompress/code_table.h"

u16* litlen_table = nullptr;
u8* litlen_lengths = nullptr;
u16* small_table = nullptr;
u8* small_lengths = nullptr;
u16* zero_child = nullptr;
u16* one_child = nullptr;

namespace {

// With `fast`, the short codes go there alone, as fast_entry makes them.
bool build_table(u16 n, const u8* lengths, u16 index_bits, u16* table, u32* fast) {
#if VANTREL_COMPACT_DECODER
    fast = nullptr; // the compact way has the one table
#endif
    // Every check comes before the first write, so a damaged set leaves the arrays as they were.
    u16 count[max_code_length + 1] = {};
#if VANTREL_COMPACT_DECODER
    for (u16 s = 0; s < n; ++s) {
        if (lengths[s] > max_code_length) return false;
        ++count[lengths[s]];
    }
#else
    // Neighbours mostly share a length: two tallies, so that one increment need not wait for
    // the last to be stored.
    u16 odd_count[max_code_length + 1] = {};
    u16 pair = 0;
    for (; pair + 1 < n; pair += 2) {
        if (lengths[pair] > max_code_length || lengths[pair + 1] > max_code_length) return false;
        ++count[lengths[pair]];
        ++odd_count[lengths[pair + 1]];
    }
    if (pair < n) {
        if (lengths[pair] > max_code_length) return false;
        ++count[lengths[pair]];
    }
    for (u16 length = 0; length <= max_code_length; ++length) count[length] += odd_count[length];
#endif
    // first[L]: the first code of length L, aligned to the top of 16 bits. Summed in 32 bits so
    // an over-full set shows as a total above 2^16 instead of wrapping to look complete.
    u32 first[max_code_length + 2];
    first[1] = 0;
    for (u16 length = 1; length <= max_code_length; ++length)
        first[length + 1] = first[length] + (u32(count[length]) << (16 - length));
    if (first[max_code_length + 1] != 0x10000) return false;

    const u16 shift = u16(16 - index_bits);
    const u32 table_size = u32(1) << index_bits;
    u32 span[max_code_length + 1];
    for (u16 length = 1; length <= max_code_length; ++length)
        span[length] =
            length <= index_bits ? u32(1) << (index_bits - length) : u32(1) << (16 - length);
    for (u16 length = 1; length <= index_bits; ++length) first[length] >>= shift;

    // Entries reached only by longer codes start empty; their subtrees are grown below.
    for (u32 i = first[index_bits + 1] >> shift; i < table_size; ++i) table[i] = 0;
    if (fast != nullptr)
        for (u32 i = first[index_bits + 1] >> shift; i < table_size; ++i) fast[i] = 0;

    u16 next_node = n;
    const u32 mask = u32(1) << (15 - index_bits);
    for (u16 s = 0; s < n; ++s) {
        u16 length = lengths[s];
        if (length == 0) continue;
        u32 end = first[length] + span[length];
        if (length > index_bits) {
            u32 code = first[length];
            u16* slot = &table[code >> shift];
            for (u16 level = index_bits; level < length; ++level) {
                if (*slot == 0) {
                    zero_child[next_node] = one_child[next_node] = 0;
                    *slot = next_node++;
                }
                slot = (code & mask) != 0 ? &one_child[*slot] : &zero_child[*slot];
                code = (code << 1) & 0xFFFF;
            }
            *slot = s;
        } else if (fast != nullptr) {
            u32 i = first[length];
            u32 entry = fast_entry(s, length);
            if (span[length] >= 8) {
                const u32 eight[8] = {entry, entry, entry, entry, entry, entry, entry, entry};
                for (; i < end; i += 8) __builtin_memcpy(&fast[i], eight, sizeof eight);
            } else if (span[length] >= 4) {
                const u32 four[4] = {entry, entry, entry, entry};
                __builtin_memcpy(&fast[i], four, sizeof four);
            } else {
                for (; i < end; ++i) fast[i] = entry;
            }
        } else {
            u32 i = first[length];
            if (span[length] >= 4) {
                // Spans are powers of two and start on a multiple of themselves: four entries
                // a store.
                unsigned long long four = s * 0x0001000100010001ull;
                for (; i < end; i += 4) __builtin_memcpy(&table[i], &four, sizeof four);
            } else {
                for (; i < end; ++i) table[i] = s;
            }
        }
        first[length] = end;
    }
    return true;
}

} // namespace

bool build_code_table(u16 n, const u8* lengths, u16 index_bits, u16* table) {
    return build_table(n, lengths, index_bits, table, nullptr);
}

#if !VANTREL_COMPACT_DECODER
bool build_fast_code_table(u16 n, const u8* lengths, u16 index_bits, u16* table, u32* fast) {
    return build_table(n, lengths, index_bits, table, fast);
}
#endif
