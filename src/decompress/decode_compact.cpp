// The block decoder's compact way: the ring alone, and the code tables of 16-bit entries.
#include "decompress/block_state.h"

namespace decoder_internal {

bool decode_chunk_compact(u32 count, u8* ring) {
    // The loop works on local copies of the hot state, so that they live in registers; block
    // headers, which are rare, work on the module's own and are copied around them.
    BitState s = state;
    u32 left = copy_left;
    u32 from = copy_from;
    u16 symbols_left = block_left;
    const u16* table = litlen_table;
    const u8* lengths = litlen_lengths;
    u32 r = 0;
    bool ok = true;
    for (;;) {
        // The rest of a match, whether cut off by the last chunk's end or just decoded. The
        // source index wraps at the ring's end; the output never does, as r stays below count.
        if (left > 0) {
            u32 n = left < count - r ? left : count - r;
            // Forward, one byte after the other: a match that overlaps its own output repeats
            // its pattern. Eight at a time where a step's eight source bytes are all final: the
            // source lies 8 or more bytes behind, or ahead in what the last chunk left.
            if (from + n <= ring_size) {
                u32 i = 0;
                if (from >= r || r - from >= 8) {
                    for (; i + 8 <= n; i += 8) {
                        unsigned long long eight; // read whole before writing: steps may overlap
                        __builtin_memcpy(&eight, ring + from + i, 8);
                        __builtin_memcpy(ring + r + i, &eight, 8);
                    }
                }
                for (; i < n; ++i) ring[r + i] = ring[from + i];
            } else {
                for (u32 i = 0; i < n; ++i) ring[r + i] = ring[(from + i) & (ring_size - 1)];
            }
            r += n;
            left -= n;
            from = (from + n) & (ring_size - 1);
            if (r == count) break;
        }
        if (symbols_left == 0) {
            state = s;
            bool read = read_block_header();
            s = state; // what the header took counts, read or not
            if (!read) {
                ok = false;
                break;
            }
            symbols_left = block_left;
        }
        --symbols_left; // a count of 0 wraps to 65535: that block has 65536 symbols
        u16 c = decode_symbol<litlen_symbols, litlen_index_bits>(s, table, lengths);
        if (c < 256) {
            ring[r++] = u8(c);
            if (r == count) break;
            continue;
        }
        left = c - 253u;
        u16 d = next_position(s);
        from = (r - d - 1) & (ring_size - 1);
    }
    state = s;
    copy_left = left;
    copy_from = from;
    block_left = symbols_left;
    return ok;
}

} // namespace decoder_internal
