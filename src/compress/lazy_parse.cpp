#include "compress/lazy_parse.h"

#include "compress/hash_chains.h"

namespace compress {

// Lazy matching: a match is taken only when the next position does not start a longer one.
// A search takes at most 256 steps along the chains, a match of 128 ends it, one of 64 is taken
// without looking ahead, and only matches under 8 look two positions ahead. Measured on text,
// code, logs and level files: a search without a bound writes no smaller streams, and 64 steps
// along a single chain (no moving between chains) wrote level files 13% larger, their short
// tiles crowding the chains.
constexpr int lazy_chain = 256, lazy_nice = 128, lazy_limit = 64, lazy_far_limit = 8;
std::vector<Token> parse_lazy(const std::vector<std::uint8_t>& data, const ProgressSpan& progress) {
    std::vector<Token> tokens;
    tokens.reserve(data.size() / 3 + 16);
    HashChains finder(data.data(), data.size(), lazy_chain, lazy_nice);
    std::size_t pos = 0, reported = 0;
    while (pos < data.size()) {
        if (pos - reported >= progress_step) {
            reported = pos;
            progress.at(pos, data.size());
        }
        finder.insert_until(pos);
        int distance = 0;
        int length = finder.longest(pos, &distance);
        while (length >= min_match && length < lazy_limit && pos + 1 < data.size()) {
            finder.insert_until(pos + 1);
            int next_distance = 0;
            int next = finder.longest(pos + 1, &next_distance);
            if (next > length) {
                tokens.push_back({data[pos], 0});
                ++pos;
                length = next;
                distance = next_distance;
                continue;
            }
            // One step further, for short matches: worth two literals when that match is longer
            // by two or more.
            if (length >= lazy_far_limit || pos + 2 >= data.size()) break;
            finder.insert_until(pos + 2);
            int far_distance = 0;
            int far = finder.longest(pos + 2, &far_distance);
            if (far < length + 2) break;
            tokens.push_back({data[pos], 0});
            tokens.push_back({data[pos + 1], 0});
            pos += 2;
            length = far;
            distance = far_distance;
        }
        // A 3-byte match from far back costs more than its three literals.
        if (length == min_match && distance >= 256) length = 0;
        if (length >= min_match) {
            tokens.push_back({std::uint16_t(length + 253), std::uint16_t(distance)});
            pos += std::size_t(length);
        } else {
            tokens.push_back({data[pos], 0});
            ++pos;
        }
    }
    return tokens;
}

} // namespace compress
