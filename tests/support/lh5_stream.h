// Hand-built -lh5- streams for the corners that ordinary encoders rarely write.
//
// Bit layout: every field is written most significant bit first, with no alignment. A block is
// a 16-bit symbol count, the code-length set (5-bit count, then 3-bit lengths or 111 + ones +
// 0 for 7 and up, a 2-bit zero run behind the third), the literal/length set (9-bit count, then
// code-length codes: 0 one zero, 1 + 4 bits v+3 zeros, 2 + 9 bits v+20 zeros, t >= 3 length
// t-2), the position set (4-bit count, lengths as the code-length set, no zero run), then the
// symbols: a literal/length code, and behind a match (c >= 256) a position code p and p-1 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/payload_writer.h"

class BitWriter {
public:
    void put(std::uint32_t value, int width); // the low `width` bits, most significant first
    // The stream's bytes; the last byte is filled out with zero bits.
    pack::Bytes bytes() const;
    std::size_t bit_count() const { return bits_; }

private:
    pack::Bytes bytes_;
    std::size_t bits_ = 0;
};

// The canonical code of each symbol of a set of lengths (0: no code).
std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint8_t>& lengths);

struct SmallSet {
    std::vector<std::uint8_t> lengths; // empty with `single` set: the count-0 form
    int single = -1;
    int count = -1;    // the count field; the number of lengths unless given
    int zero_run = -1; // code-length set: the 2-bit field behind the third length
};

struct LitlenSet {
    std::vector<std::uint8_t> lengths; // 510 entries, or empty with `single`
    int single = -1;
    bool use_runs = true; // code zero runs with t = 1 and 2 where they fit
    int count = -1;       // the count field; the index behind the last non-zero length unless given
};

struct Symbol {
    std::uint16_t litlen;       // 0-255 literal, 256-509 match of litlen - 253 bytes
    std::uint16_t distance = 0; // for a match: d, copying from d + 1 bytes back
};

class BlockWriter {
public:
    explicit BlockWriter(BitWriter& out) : out_(out) {}
    // Writes a block header and the symbols. `symbol_count` is the field as written (0 for 65536).
    void block(std::uint16_t symbol_count, const SmallSet& codelen, const LitlenSet& litlen,
               const SmallSet& position, const std::vector<Symbol>& symbols);

private:
    void small_set(const SmallSet& set, int width, int special);
    void litlen_set(const LitlenSet& set, const std::vector<std::uint8_t>& codelen_lengths);
    BitWriter& out_;
};

// Lengths of a complete code over `used` symbols of an n-symbol set: a simple flat code.
std::vector<std::uint8_t> flat_lengths(std::size_t n, const std::vector<int>& used);
