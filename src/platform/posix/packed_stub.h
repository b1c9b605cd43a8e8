// The packed installer stub: its unpacker (stub_unpacker.cpp) followed by the stub's own image,
// which pack_stub.cpp makes at build time. All numbers little-endian:
//    0  "VPK1", then 4 bytes of 0
//    8  u64 the checksum (packed_checksum) of every byte from 16 to the end
//   16  u16 segments (1 to 4), u16 the filter (packed_x86_calls or 0), u32 the image's size
//   24  u64 the stub's entry, u64 the image's address (its lowest segment's)
//   40  per segment: u64 address, u64 size in memory, u32 the ELF flags (1 X, 2 W, 4 R), u32 0
//   then to the end the packed stream of the image: each segment's file bytes at its place,
//   zeros between, filtered.
//
// The stream is byte-oriented LZ77, which unpacks in tens of microseconds where a Huffman code
// would take a quarter of a millisecond of the start: a run of steps, each a token byte (high
// four bits a literal count, low four a match length - 4; 15 in either means more follows, as
// bytes added to it, each 255 but the last), the literals, and (unless the stream ends with the
// literals) the match's distance back in the output, two bytes, 1 to 65535.
#pragma once

constexpr char packed_magic[] = "VPK1";
constexpr unsigned packed_header_size = 40;
constexpr unsigned packed_checked_from = 16;
constexpr unsigned packed_segment_size = 24;
constexpr unsigned packed_most_segments = 4;
constexpr unsigned packed_shortest_match = 4;
using PackedCount = unsigned long;

// x86's calls (E8 and a 32-bit distance from the next instruction) with their targets instead:
// one function called from many places is then one repeated string of bytes for the stream.
// What the build does to an x86 stub's image before packing it, and the unpacker undoes.
constexpr unsigned packed_x86_calls = 1;

// The filter done (`forward`) or undone on `image`. Each way visits the same places, as it
// steps over the four bytes after each E8 it takes, and changes only those.
inline void packed_filter_x86_calls(unsigned char* image, PackedCount size, bool forward) {
    for (PackedCount i = 0; i + 5 <= size;) {
        if (image[i] != 0xE8) {
            ++i;
            continue;
        }
        unsigned value = unsigned(image[i + 1]) | unsigned(image[i + 2]) << 8 |
                         unsigned(image[i + 3]) << 16 | unsigned(image[i + 4]) << 24;
        value = forward ? value + unsigned(i + 5) : value - unsigned(i + 5);
        for (int b = 0; b < 4; ++b) image[i + 1 + PackedCount(b)] = (unsigned char)(value >> 8 * b);
        i += 5;
    }
}

// A sum of the words and a sum of those sums, so that a changed, lost or moved byte shows: what
// keeps a damaged stub from running, in some microseconds.
inline unsigned long long packed_checksum(const unsigned char* bytes, PackedCount size) {
    unsigned long long sum = 1, sum_of_sums = 0;
    PackedCount i = 0;
    for (; i + 4 <= size; i += 4) {
        sum += unsigned(bytes[i]) | unsigned(bytes[i + 1]) << 8 | unsigned(bytes[i + 2]) << 16 |
               unsigned(bytes[i + 3]) << 24;
        sum_of_sums += sum;
    }
    for (; i < size; ++i) {
        sum += bytes[i];
        sum_of_sums += sum;
    }
    return sum ^ (sum_of_sums << 32 | sum_of_sums >> 32);
}

// Eight bytes at a time, `count` rounded up: for copies that may run on into what a later step
// writes anyway, never past the output's end. Each eight are read before they are written, so
// a match at least eight back reads only what is final.
inline void packed_copy_eights(unsigned char* to, const unsigned char* from, PackedCount count) {
    for (PackedCount i = 0; i < count; i += 8) {
        unsigned long long eight;
        __builtin_memcpy(&eight, from + i, 8);
        __builtin_memcpy(to + i, &eight, 8);
    }
}

// Unpacks `in` (`in_size` bytes) to exactly `out_size` bytes at `out`; false, having written
// nothing outside `out`, when the stream is damaged.
inline bool packed_unpack(const unsigned char* in, PackedCount in_size, unsigned char* out,
                          PackedCount out_size) {
    const unsigned char* in_end = in + in_size;
    unsigned char* const out_start = out;
    unsigned char* const out_end = out + out_size;
    // A count of the token's four bits; false where it runs past the stream.
    auto count = [&](PackedCount* value) {
        if (*value != 15) return true;
        unsigned char more;
        do {
            if (in == in_end) return false;
            more = *in++;
            *value += more;
        } while (more == 255);
        return true;
    };
    while (in < in_end) {
        const unsigned token = *in++;
        PackedCount literals = token >> 4;
        if (!count(&literals) || literals > PackedCount(in_end - in) ||
            literals > PackedCount(out_end - out))
            return false;
        if (literals + 8 <= PackedCount(in_end - in) && literals + 8 <= PackedCount(out_end - out))
            packed_copy_eights(out, in, literals);
        else
            for (PackedCount i = 0; i < literals; ++i) out[i] = in[i];
        out += literals;
        in += literals;
        if (in == in_end) break;
        if (in_end - in < 2) return false;
        const PackedCount distance = in[0] | unsigned(in[1]) << 8;
        in += 2;
        PackedCount length = token & 15;
        if (!count(&length)) return false;
        length += packed_shortest_match;
        if (distance == 0 || distance > PackedCount(out - out_start) ||
            length > PackedCount(out_end - out))
            return false;
        if (distance >= 8 && length + 8 <= PackedCount(out_end - out))
            packed_copy_eights(out, out - distance, length);
        else
            for (PackedCount i = 0; i < length; ++i) out[i] = out[i - distance];
        out += length;
    }
    return out == out_end;
}
