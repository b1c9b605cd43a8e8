/*
 * Writes -lh5- blocks bit by bit from code lengths and symbols chosen by a test.
 * BlockWriter::block puts out the count, the three code sets and then the symbols, all through one
 * BitWriter, so consecutive blocks join without alignment. canonical_codes turns lengths into
 * codes for both the sets and the symbols. Count fields can be set apart from the data, which lets
 * a test write streams that an encoder would not.
 */
#include "support/lh5_stream.h"

#include <stdexcept>

void BitWriter::put(std::uint32_t value, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
        // A new zero byte is begun only when a bit needs it, and then just the one bits are set.
        // Writing 5 in 3 bits to an empty stream gives 0xA0.
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> bit) & 1) bytes_.back() |= std::uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

pack::Bytes BitWriter::bytes() const {
    return bytes_;
}

std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
    std::uint32_t count[17] = {};
    for (std::uint8_t length : lengths) ++count[length];
    // Symbols of length 0 have no code and must not shift the first code of length 1.
    count[0] = 0;
    // One entry more than count, because the pass for length 16 still writes next[17]. For lengths
    // 1, 2, 2 the first codes are 0 for length 1 and 2 for length 2, so the symbols get 0, 10 and
    // 11 in binary.
    std::uint32_t next[18] = {};
    for (int length = 1; length <= 16; ++length)
        next[length + 1] = (next[length] + count[length]) << 1;
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    return codes;
}

std::vector<std::uint8_t> flat_lengths(std::size_t n, const std::vector<int>& used) {
    std::vector<std::uint8_t> lengths(n, 0);
    if (used.size() < 2) throw std::logic_error("a flat code needs two symbols or more");
    // The smallest depth that holds them all; the extra leaves go to the first symbols deeper.
    int depth = 0;
    while ((std::size_t(1) << depth) < used.size()) ++depth;
    // Five symbols need depth 3, and 2 * (5 - 4) = 2 of them get length 3 while the other three
    // get 2. That fills the code exactly: 2/8 + 3/4 = 1. With a power of two, all get the same
    // depth.
    std::size_t longer = 2 * (used.size() - (std::size_t(1) << (depth - 1)));
    for (std::size_t i = 0; i < used.size(); ++i)
        lengths[std::size_t(used[i])] = std::uint8_t(i < longer ? depth : depth - 1);
    return lengths;
}

void BlockWriter::small_set(const SmallSet& set, int width, int special) {
    if (set.single >= 0) {
        out_.put(0, width);
        out_.put(std::uint32_t(set.single), width);
        return;
    }
    int count = set.count >= 0 ? set.count : int(set.lengths.size());
    out_.put(std::uint32_t(count), width);
    int i = 0;
    while (i < count) {
        // A given count may run past the lengths; the places beyond them are written as 0.
        int length = i < int(set.lengths.size()) ? set.lengths[std::size_t(i)] : 0;
        if (length < 7) {
            out_.put(std::uint32_t(length), 3);
        } else {
            out_.put(7, 3);
            // Length 9, for example, is written as 111, then two ones, then 0.
            for (int k = 7; k < length; ++k) out_.put(1, 1);
            out_.put(0, 1);
        }
        ++i;
        // The test comes after the increment, so the field follows the third length, and a special
        // of -1 never matches. A given zero_run is written as it is and skips that many lengths,
        // whether or not they are zero.
        if (i == special) {
            int run = set.zero_run;
            if (run < 0) {
                run = 0;
                while (run < 3 && i + run < count && set.lengths[std::size_t(i + run)] == 0) ++run;
            }
            out_.put(std::uint32_t(run), 2);
            i += run;
        }
    }
}

void BlockWriter::litlen_set(const LitlenSet& set, const std::vector<std::uint8_t>& codelen) {
    if (set.single >= 0) {
        out_.put(0, 9);
        out_.put(std::uint32_t(set.single), 9);
        return;
    }
    // Trailing zeros are left out of the count, since a symbol beyond it has no code.
    int last = int(set.lengths.size());
    while (last > 0 && set.lengths[std::size_t(last - 1)] == 0) --last;
    int count = set.count >= 0 ? set.count : last;
    out_.put(std::uint32_t(count), 9);
    std::vector<std::uint32_t> codes = canonical_codes(codelen);
    auto code = [&](int t) {
        if (codelen[std::size_t(t)] == 0) throw std::logic_error("code-length symbol not in set");
        out_.put(codes[std::size_t(t)], codelen[std::size_t(t)]);
    };
    int i = 0;
    while (i < count) {
        int length = set.lengths[std::size_t(i)];
        if (length != 0) {
            // Symbols 0 to 2 stand for zeros, so a length is shifted up by 2.
            code(length + 2);
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < count && set.lengths[std::size_t(i + run)] == 0) ++run;
        // The long form reaches 20 + 511 = 531 zeros and the short one 3 + 15 = 18. A run of 25 is
        // written as symbol 2 and the value 5; a run of 19 fits neither form whole and becomes 18
        // zeros by symbol 1, then a single symbol 0.
        if (set.use_runs && run >= 20 && codelen[2] != 0) {
            int take = run > 531 ? 531 : run;
            code(2);
            out_.put(std::uint32_t(take - 20), 9);
            i += take;
        } else if (set.use_runs && run >= 3 && codelen[1] != 0) {
            int take = run > 18 ? 18 : run;
            code(1);
            out_.put(std::uint32_t(take - 3), 4);
            i += take;
        } else {
            code(0);
            ++i;
        }
    }
}

void BlockWriter::block(std::uint16_t symbol_count, const SmallSet& codelen,
                        const LitlenSet& litlen, const SmallSet& position,
                        const std::vector<Symbol>& symbols) {
    out_.put(symbol_count, 16);
    small_set(codelen, 5, 3);
    std::vector<std::uint8_t> codelen_lengths(19, 0);
    // A single-symbol set has no code bits, so the lengths stay 0. The literal/length set must
    // then be single too or have a count of 0, because its code() throws on a symbol without a
    // length.
    if (codelen.single >= 0)
        codelen_lengths[std::size_t(codelen.single)] = 0;
    else
        for (std::size_t i = 0; i < codelen.lengths.size() && i < 19; ++i)
            codelen_lengths[i] = codelen.lengths[i];
    litlen_set(litlen, codelen_lengths);
    small_set(position, 4, -1);

    std::vector<std::uint8_t> litlen_lengths = litlen.lengths;
    litlen_lengths.resize(510, 0);
    std::vector<std::uint32_t> litlen_codes = canonical_codes(litlen_lengths);
    std::vector<std::uint8_t> position_lengths = position.lengths;
    position_lengths.resize(14, 0);
    std::vector<std::uint32_t> position_codes = canonical_codes(position_lengths);
    for (const Symbol& symbol : symbols) {
        if (litlen.single < 0) out_.put(litlen_codes[symbol.litlen], litlen_lengths[symbol.litlen]);
        if (symbol.litlen < 256) continue;
        // p is the number of bits in the distance: 0 gives 0, 1 gives 1, and 5 gives 3. The top
        // bit is implied by p, so 5 is completed by 5 - 4 = 1 in two bits, while 0 and 1 need no
        // more.
        int p = 0;
        while (p < 13 && (1u << p) <= symbol.distance) ++p;
        if (position.single < 0)
            out_.put(position_codes[std::size_t(p)], position_lengths[std::size_t(p)]);
        if (p > 1) out_.put(symbol.distance - (1u << (p - 1)), p - 1);
    }
}
