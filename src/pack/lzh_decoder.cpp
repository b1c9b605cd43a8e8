#include "pack/lzh_decoder.h"

#include <array>
#include <string>

namespace pack {

namespace {

// Bits taken from the first byte's top bit on; past the stream's end they read as zeros and
// the reader remembers that it ran out.
struct BitReader {
    const std::uint8_t* bytes;
    std::size_t length;
    std::size_t bit = 0;
    bool overrun = false;
    std::uint32_t get(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            std::size_t byte = bit >> 3;
            std::uint32_t b = 0;
            if (byte < length)
                b = (bytes[byte] >> (7 - (bit & 7))) & 1;
            else
                overrun = true;
            ++bit;
            value = value << 1 | b;
        }
        return value;
    }
};

// A canonical code from code lengths (at most 16 bits), decoded a bit at a time: shorter codes
// first, within a length in the order of their symbols. A set of one symbol of length 0 is the
// lone symbol that takes no bits.
struct Code {
    std::array<std::uint16_t, 17> count{};
    std::vector<std::uint16_t> symbols;
    int lone = -1;
    bool build(const std::vector<std::uint8_t>& lengths) {
        count.fill(0);
        symbols.clear();
        lone = -1;
        for (std::uint8_t length : lengths) {
            if (length > 16) return false;
            ++count[length];
        }
        count[0] = 0;
        // Over-full sets cannot decode; an incomplete one may still, for the codes it has.
        std::uint32_t room = 1;
        for (int length = 1; length <= 16; ++length) {
            room <<= 1;
            if (count[length] > room) return false;
            room -= count[length];
        }
        for (int length = 1; length <= 16; ++length)
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == length) symbols.push_back(std::uint16_t(s));
        return !symbols.empty();
    }
    void single(std::uint16_t symbol) {
        count.fill(0);
        symbols.clear();
        lone = symbol;
    }
    int decode(BitReader& in) const {
        if (lone >= 0) return lone;
        std::uint32_t code = 0, first = 0;
        std::size_t index = 0;
        for (int length = 1; length <= 16; ++length) {
            code |= in.get(1);
            if (code - first < count[length]) return symbols[index + (code - first)];
            index += count[length];
            first = (first + count[length]) << 1;
            code <<= 1;
        }
        return -1;
    }
};

constexpr int literal_symbols = 510; // 256 bytes and 254 lengths (3 to 256)
constexpr int length_symbols = 19;

// The code-length code or the position code: a count of `count_bits`, then lengths of 3 bits,
// 7 growing by one for each further 1 bit; after `skip_at` lengths, 2 bits of zeros to insert.
bool read_small_code(BitReader& in, int symbols, int count_bits, int skip_at, Code& code) {
    std::uint32_t n = in.get(count_bits);
    if (n == 0) {
        std::uint32_t symbol = in.get(count_bits);
        if (symbol >= std::uint32_t(symbols)) return false;
        code.single(std::uint16_t(symbol));
        return true;
    }
    if (n > std::uint32_t(symbols)) return false;
    std::vector<std::uint8_t> lengths(std::size_t(symbols), 0);
    for (std::uint32_t i = 0; i < n;) {
        std::uint32_t length = in.get(3);
        if (length == 7)
            while (in.get(1) == 1) {
                if (++length > 16) return false;
            }
        lengths[i++] = std::uint8_t(length);
        if (int(i) == skip_at) {
            std::uint32_t zeros = in.get(2);
            if (i + zeros > n) return false;
            i += zeros;
        }
    }
    return code.build(lengths);
}

bool read_literal_code(BitReader& in, const Code& lengths_code, Code& code) {
    std::uint32_t n = in.get(9);
    if (n == 0) {
        std::uint32_t symbol = in.get(9);
        if (symbol >= std::uint32_t(literal_symbols)) return false;
        code.single(std::uint16_t(symbol));
        return true;
    }
    if (n > std::uint32_t(literal_symbols)) return false;
    std::vector<std::uint8_t> lengths(literal_symbols, 0);
    for (std::uint32_t i = 0; i < n;) {
        int c = lengths_code.decode(in);
        if (c < 0) return false;
        if (c <= 2) {
            std::uint32_t zeros = c == 0 ? 1 : c == 1 ? in.get(4) + 3 : in.get(9) + 20;
            if (i + zeros > n) return false;
            i += zeros;
        } else {
            lengths[i++] = std::uint8_t(c - 2);
        }
    }
    return code.build(lengths);
}

} // namespace

int lzh_window_bits(const std::string& method) {
    if (method == "-lh5-") return 13;
    if (method == "-lh6-") return 15;
    if (method == "-lh7-") return 16;
    return 0;
}

bool decode_lzh_stream(const std::uint8_t* stream, std::size_t length, int window_bits,
                       std::size_t size, std::vector<std::uint8_t>* out) {
    BitReader in{stream, length};
    const int position_symbols = window_bits + 1;
    const int position_bits = window_bits == 13 ? 4 : 5;
    out->clear();
    out->reserve(size);
    Code lengths_code, literal_code, position_code;
    while (out->size() < size) {
        std::uint32_t block = in.get(16);
        if (block == 0) block = 65536;
        if (!read_small_code(in, length_symbols, 5, 3, lengths_code) ||
            !read_literal_code(in, lengths_code, literal_code) ||
            !read_small_code(in, position_symbols, position_bits, -1, position_code))
            return false;
        for (; block > 0 && out->size() < size; --block) {
            int c = literal_code.decode(in);
            if (c < 0 || in.overrun) return false;
            if (c < 256) {
                out->push_back(std::uint8_t(c));
                continue;
            }
            std::size_t match = std::size_t(c - 256 + 3);
            int p = position_code.decode(in);
            if (p < 0) return false;
            std::size_t distance = p == 0 ? 1 : (std::size_t(1) << (p - 1)) + in.get(p - 1) + 1;
            if (in.overrun || distance > out->size()) return false;
            for (std::size_t k = 0; k < match && out->size() < size; ++k)
                out->push_back((*out)[out->size() - distance]);
        }
    }
    return !in.overrun;
}

} // namespace pack
