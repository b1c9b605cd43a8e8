#include "compress/lh5_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compress/huffman.h"
#include "decompress/lh5_format.h"

namespace compress {

namespace {

constexpr std::size_t max_block_symbols = 65535; // a count of 0 would mean 65536: peers differ

// One stage's share of a file's progress: the stage's done / total is reported as
// from + span × done / total of the whole encoding.
struct ProgressSpan {
    const EncodeProgress* report = nullptr;
    double from = 0, span = 0;
    void at(std::size_t done, std::size_t total) const {
        if (report != nullptr && *report)
            (*report)(from + span * (total == 0 ? 1 : double(done) / double(total)));
    }
    ProgressSpan part(double start, double length) const {
        return {report, from + span * start, span * length};
    }
};
constexpr std::size_t progress_step = std::size_t(1) << 20;

// One literal or match: symbol 0-255 is a literal, 256-509 a match of symbol - 253 bytes,
// copied from distance + 1 bytes back.
struct Token {
    std::uint16_t symbol;
    std::uint16_t distance;
};

int position_of(int distance) {
    // 0 for distance 0, else its bit length (1 to 13)
    return distance == 0 ? 0 : 32 - __builtin_clz(unsigned(distance));
}

class BitWriter {
public:
    // Writes the low `width` bits of value, most significant first.
    void put(std::uint32_t value, int width) {
        if (width == 0) return;
        accumulator_ = accumulator_ << width | (value & ((1ull << width) - 1));
        bits_ += width;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_.push_back(std::uint8_t(accumulator_ >> bits_));
        }
    }
    std::size_t bits() const { return out_.size() * 8 + std::size_t(bits_); }
    std::vector<std::uint8_t> finish() {
        if (bits_ > 0) out_.push_back(std::uint8_t(accumulator_ << (8 - bits_)));
        bits_ = 0;
        return std::move(out_);
    }

private:
    std::vector<std::uint8_t> out_;
    std::uint64_t accumulator_ = 0;
    int bits_ = 0;
};

// How many bytes from the start the two places have in common, up to limit; eight at a time
// while both have eight left within it.
inline int common_length(const std::uint8_t* a, const std::uint8_t* b, int limit) {
    int length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) return length + __builtin_ctzll(x ^ y) / 8; // little-endian: first byte lowest
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// Hash chains over the window: the positions that begin with the same three bytes.
class MatchFinder {
public:
    MatchFinder(const std::uint8_t* data, std::size_t size, int max_chain, int nice_length)
        : data_(data), size_(size), max_chain_(max_chain), nice_(nice_length),
          head_(1u << hash_bits, -1), prev_(window_size, -1) {}

    void insert_until(std::size_t pos) {
        for (; inserted_ < pos; ++inserted_) {
            if (inserted_ + min_match > size_) continue;
            std::uint32_t h = hash(inserted_);
            prev_[inserted_ & (window_size - 1)] = head_[h];
            head_[h] = std::int32_t(inserted_);
        }
    }

    // The longest match at pos among the positions inserted so far, the nearest of equal
    // ones; 0 when shorter than 3.
    int longest(std::size_t pos, int* distance) const {
        int limit = int(std::min<std::size_t>(max_match, size_ - pos));
        if (limit < min_match) return 0;
        int best = min_match - 1;
        int chain = max_chain_;
        const std::uint8_t* here = data_ + pos;
        for (std::int32_t candidate = head_[hash(pos)]; candidate >= 0 && chain-- > 0;
             candidate = prev_[std::size_t(candidate) & (window_size - 1)]) {
            if (std::size_t(candidate) >= pos) continue;
            std::size_t back = pos - std::size_t(candidate);
            if (back > window_size) break;
            const std::uint8_t* there = data_ + candidate;
            if (there[best] != here[best] || there[0] != here[0]) continue;
            int length = common_length(there, here, limit);
            if (length > best) {
                best = length;
                *distance = int(back - 1);
                if (length >= nice_ || length == limit) break;
            }
        }
        return best >= min_match ? best : 0;
    }

private:
    static constexpr int hash_bits = 15;
    std::uint32_t hash(std::size_t pos) const {
        return ((std::uint32_t(data_[pos]) << 10) ^ (std::uint32_t(data_[pos + 1]) << 5) ^
                data_[pos + 2]) &
               ((1u << hash_bits) - 1);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    int max_chain_;
    int nice_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> prev_;
    std::size_t inserted_ = 0;
};

// A binary tree of the window's positions per three-byte hash, ordered by the bytes that follow
// each position, newest at the root: a search walks from newer to older positions and meets, for
// every length, the nearest position that matches that far. Every position is inserted, in
// order, by a search or a skip.
class MatchTree {
public:
    MatchTree(const std::uint8_t* data, std::size_t size, int max_depth)
        : data_(data), size_(size), max_depth_(max_depth), head_(1u << hash_bits, none),
          children_(2 * slots, none) {}

    // The longest match met in each distance class (position code), 0 where none: a class's
    // codes all cost the same, so its longest match serves every shorter length as well.
    struct ClassMatches {
        std::uint16_t length[position_symbols];
        std::uint16_t distance[position_symbols];
    };
    // Inserts pos and finds its matches. The walk meets, for every length, the nearest
    // position that reaches it, so the nearest class for each length is always there; farther
    // ones where the walk passed them.
    void find(std::size_t pos, ClassMatches* found) {
        for (std::uint16_t& length : found->length) length = 0;
        walk(pos, found);
    }
    void skip(std::size_t pos) { walk(pos, nullptr); }

private:
    static constexpr int hash_bits = 16;
    // Twice the window, so that a slot is reused only after its position is out of reach.
    static constexpr std::size_t slots = 2 * window_size;
    static constexpr std::uint32_t none = 0xffffffffu;

    void walk(std::size_t pos, ClassMatches* found) {
        int limit = int(std::min<std::size_t>(max_match, size_ - pos));
        if (limit < min_match) return;
        const std::uint8_t* here = data_ + pos;
        std::uint32_t h =
            ((std::uint32_t(here[0]) << 8 ^ std::uint32_t(here[1]) << 4 ^ here[2]) * 2654435761u) >>
            (32 - hash_bits);
        std::uint32_t candidate = head_[h];
        head_[h] = std::uint32_t(pos);
        std::uint32_t* smaller = &children_[2 * (pos % slots)];    // where the next smaller goes
        std::uint32_t* larger = &children_[2 * (pos % slots) + 1]; // and the next larger
        int smaller_length = 0, larger_length = 0;
        for (int depth = max_depth_;; --depth) {
            if (candidate == none || pos - candidate > window_size || depth == 0) {
                *smaller = *larger = none;
                return;
            }
            std::uint32_t* pair = &children_[2 * (candidate % slots)];
            const std::uint8_t* there = data_ + candidate;
            int length = std::min(smaller_length, larger_length);
            length += common_length(there + length, here + length, limit - length);
            if (found != nullptr && length >= min_match) {
                int distance = int(pos - candidate - 1);
                int c = position_of(distance);
                if (length > found->length[c]) {
                    found->length[c] = std::uint16_t(length);
                    found->distance[c] = std::uint16_t(distance);
                }
            }
            if (length == limit) {
                // As far as we compare, the candidate is this position: it leaves the tree, and
                // this one takes its place and its children.
                *smaller = pair[0];
                *larger = pair[1];
                return;
            }
            if (there[length] < here[length]) {
                *smaller = candidate;
                smaller = &pair[1];
                candidate = *smaller;
                smaller_length = length;
            } else {
                *larger = candidate;
                larger = &pair[0];
                candidate = *larger;
                larger_length = length;
            }
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    int max_depth_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> children_; // per slot: the smaller child, then the larger
};

// Lazy matching: a match is taken only when the next position does not start a longer one.
// Chains are searched 64 deep, a match of 128 ends the search, one of 64 is taken without
// looking ahead, and only matches under 8 look two positions ahead: measured on text and code,
// these keep the size within 1.2% of a search four times as deep, at twice the speed.
constexpr int lazy_chain = 64, lazy_nice = 128, lazy_limit = 64, lazy_far_limit = 8;
std::vector<Token> parse_lazy(const std::vector<std::uint8_t>& data,
                              const ProgressSpan& progress = {}) {
    std::vector<Token> tokens;
    tokens.reserve(data.size() / 3 + 16);
    MatchFinder finder(data.data(), data.size(), lazy_chain, lazy_nice);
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

// Near-optimal parsing: the cheapest way to each position, priced by the code lengths of an
// earlier parse; a symbol that parse never used is priced as a long code.
struct Prices {
    float litlen[litlen_symbols];
    float position[position_symbols];
};

Prices prices_of(const Token* tokens, std::size_t count) {
    std::vector<std::uint32_t> litlen(litlen_symbols, 0), position(position_symbols, 0);
    for (std::size_t i = 0; i < count; ++i) {
        ++litlen[tokens[i].symbol];
        if (tokens[i].symbol >= 256) ++position[std::size_t(position_of(tokens[i].distance))];
    }
    // Every symbol counts once more, so that none is free of cost or unreachable.
    for (auto& f : litlen) f = f * 16 + 1;
    for (auto& f : position) f = f * 16 + 1;
    std::vector<std::uint8_t> litlen_lengths = limited_code_lengths(litlen, max_code_length);
    std::vector<std::uint8_t> position_lengths = limited_code_lengths(position, max_code_length);
    Prices prices;
    for (int s = 0; s < litlen_symbols; ++s) prices.litlen[s] = litlen_lengths[std::size_t(s)];
    for (int p = 0; p < position_symbols; ++p)
        prices.position[p] = float(position_lengths[std::size_t(p)] + (p > 1 ? p - 1 : 0));
    return prices;
}

// Prices for the data from `begin` on, until the next region's begin.
struct PricedRegion {
    std::size_t begin;
    Prices prices;
};

// The cheapest ways found so far to each position of a stretch of the data.
struct ParseState {
    std::vector<double> cost;
    std::vector<std::uint16_t> step_length; // 1 for a literal
    std::vector<std::uint16_t> step_distance;

    void reset(std::size_t size) {
        cost.assign(size + 1, 1e300);
        cost[0] = 0;
        step_length.assign(size + 1, 0);
        step_distance.assign(size + 1, 0);
    }
};

// Prices every step from position i of the stretch: its literal, and each length of the matches
// found there at the cheapest distance class that reaches it. Returns the longest match.
int relax(ParseState& state, std::size_t i, std::uint8_t literal_byte,
          const MatchTree::ClassMatches& found, int reach, const Prices& prices) {
    double here = state.cost[i];
    double literal = here + prices.litlen[literal_byte];
    if (literal < state.cost[i + 1]) {
        state.cost[i + 1] = literal;
        state.step_length[i + 1] = 1;
    }
    // Classes by their reach here, longest first.
    int order[position_symbols], reaches[position_symbols];
    int classes = 0;
    for (int c = 0; c < position_symbols; ++c) {
        int length = std::min(int(found.length[c]), reach);
        if (length < min_match) continue;
        int at = classes++;
        for (; at > 0 && reaches[at - 1] < length; --at) {
            order[at] = order[at - 1];
            reaches[at] = reaches[at - 1];
        }
        order[at] = c;
        reaches[at] = length;
    }
    // Down from the longest, each run of lengths that the same classes reach priced at the
    // cheapest of them.
    double* cost = state.cost.data() + i;
    std::uint16_t* step_length = state.step_length.data() + i;
    std::uint16_t* step_distance = state.step_distance.data() + i;
    const float* length_price = prices.litlen + 253;
    float position = 3e38f;
    int distance = 0;
    for (int next = 0; next < classes; ++next) {
        if (prices.position[order[next]] < position) {
            position = prices.position[order[next]];
            distance = found.distance[order[next]];
        }
        int shortest = next + 1 < classes ? reaches[next + 1] + 1 : min_match;
        double base = here + double(position);
        for (int length = reaches[next]; length >= shortest; --length) {
            double total = base + double(length_price[length]);
            if (total < cost[length]) {
                cost[length] = total;
                step_length[length] = std::uint16_t(length);
                step_distance[length] = std::uint16_t(distance);
            }
        }
    }
    return classes > 0 ? reaches[0] : 0;
}

// A match at least this long is taken as it stands: the positions it covers are not priced one
// by one.
constexpr int long_match = 192;

// Appends the tokens of the cheapest path through the stretch.
void append_path(const ParseState& state, const std::uint8_t* stretch, std::size_t size,
                 std::vector<Token>* tokens) {
    std::size_t first = tokens->size();
    for (std::size_t at = size; at > 0;) {
        std::size_t length = state.step_length[at];
        if (length == 1) {
            tokens->push_back({stretch[at - 1], 0});
        } else {
            tokens->push_back({std::uint16_t(length + 253), state.step_distance[at]});
        }
        at -= length;
    }
    std::reverse(tokens->begin() + std::ptrdiff_t(first), tokens->end());
}

// The data is parsed a piece at a time, tokens ending on each piece's end, so that the parse's
// state (12 bytes a byte) stays small whatever the size; a match cut at a piece's end costs a few
// bits a megabyte.
constexpr std::size_t parse_piece = std::size_t(1) << 20;

std::vector<Token> parse_optimal(const std::vector<std::uint8_t>& data,
                                 const std::vector<PricedRegion>& regions,
                                 const ProgressSpan& progress = {}) {
    const std::size_t n = data.size();
    std::size_t region = 0;
    ParseState state;
    // The tree finds nearly every match in the window at this depth: on binary data 0.3% smaller
    // than hash chains 256 deep, and faster.
    MatchTree finder(data.data(), n, 256);
    MatchTree::ClassMatches found;
    std::vector<Token> tokens;
    for (std::size_t begin = 0; begin < n; begin += parse_piece) {
        progress.at(begin, n);
        const std::size_t size = std::min(parse_piece, n - begin);
        state.reset(size);
        for (std::size_t i = 0; i < size; ++i) {
            while (region + 1 < regions.size() && regions[region + 1].begin <= begin + i) ++region;
            finder.find(begin + i, &found);
            int reach = int(std::min<std::size_t>(max_match, size - i));
            int longest = relax(state, i, data[begin + i], found, reach, regions[region].prices);
            if (longest >= long_match) {
                std::size_t end = i + std::size_t(longest);
                for (std::size_t j = i + 1; j < end; ++j) {
                    state.cost[j] = 1e300;
                    finder.skip(begin + j);
                }
                i = end - 1;
            }
        }
        append_path(state, data.data() + begin, size, &tokens);
    }
    return tokens;
}

// ---- Block writing ---------------------------------------------------------------------------

void put_length(BitWriter& out, int length) {
    if (length < 7) {
        out.put(std::uint32_t(length), 3);
        return;
    }
    out.put(7, 3);
    for (int i = 7; i < length; ++i) out.put(1, 1);
    out.put(0, 1);
}

int last_used(const std::vector<std::uint8_t>& lengths) {
    int count = int(lengths.size());
    while (count > 0 && lengths[std::size_t(count - 1)] == 0) --count;
    return count;
}

// A small set (code-length or position set) with two or more codes.
void put_small_set(BitWriter& out, const std::vector<std::uint8_t>& lengths, int width,
                   int special) {
    int count = last_used(lengths);
    out.put(std::uint32_t(count), width);
    for (int i = 0; i < count;) {
        put_length(out, lengths[std::size_t(i)]);
        ++i;
        if (i == special) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < count && lengths[std::size_t(i + zeros)] == 0) ++zeros;
            out.put(std::uint32_t(zeros), 2);
            i += zeros;
        }
    }
}

struct CodeLengthStep {
    std::uint8_t t;      // code-length symbol
    std::uint16_t extra; // its field: zeros - 3 for t = 1, zeros - 20 for t = 2
};

// The literal/length lengths as code-length symbols, zero runs folded into t = 0, 1, 2.
std::vector<CodeLengthStep> code_length_steps(const std::vector<std::uint8_t>& lengths, int count) {
    std::vector<CodeLengthStep> steps;
    for (int i = 0; i < count;) {
        if (lengths[std::size_t(i)] != 0) {
            steps.push_back({std::uint8_t(lengths[std::size_t(i)] + 2), 0});
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < count && lengths[std::size_t(i + run)] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                int take = std::min(run, 531);
                steps.push_back({2, std::uint16_t(take - 20)});
                run -= take;
            } else if (run >= 3) {
                int take = std::min(run, 18);
                steps.push_back({1, std::uint16_t(take - 3)});
                run -= take;
            } else {
                steps.push_back({0, 0});
                --run;
            }
        }
    }
    return steps;
}

int single_used(const std::vector<std::uint32_t>& frequencies, int* used_count) {
    int single = 0;
    *used_count = 0;
    for (std::size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) {
            ++*used_count;
            single = int(s);
        }
    return single;
}

// The literal/length lengths as the header has them: the code-length set, the last used
// symbol, then each length (or zero run) in that set's codes.
void put_litlen_lengths(BitWriter& out, const std::vector<std::uint8_t>& lengths,
                        std::vector<std::uint8_t>* step_lengths_out = nullptr) {
    int last = last_used(lengths);
    std::vector<CodeLengthStep> steps = code_length_steps(lengths, last);
    std::vector<std::uint32_t> step_frequency(codelen_symbols, 0);
    for (const CodeLengthStep& step : steps) ++step_frequency[step.t];
    int steps_used = 0;
    int steps_single = single_used(step_frequency, &steps_used);
    std::vector<std::uint8_t> step_lengths(codelen_symbols, 0);
    std::vector<std::uint16_t> step_codes(codelen_symbols, 0);
    if (steps_used == 1) {
        out.put(0, 5);
        out.put(std::uint32_t(steps_single), 5);
    } else {
        step_lengths = limited_code_lengths(step_frequency, max_code_length);
        step_codes = canonical_codes(step_lengths);
        put_small_set(out, step_lengths, 5, 3);
    }
    out.put(std::uint32_t(last), 9);
    for (const CodeLengthStep& step : steps) {
        out.put(step_codes[step.t], step_lengths[step.t]);
        if (step.t == 1) out.put(step.extra, 4);
        if (step.t == 2) out.put(step.extra, 9);
    }
    if (step_lengths_out != nullptr) *step_lengths_out = std::move(step_lengths);
}

// What a literal/length code costs a block: its lengths in the header and the symbols coded.
std::uint64_t litlen_code_bits(const std::vector<std::uint8_t>& lengths,
                               const std::vector<std::uint32_t>& frequency,
                               std::vector<std::uint8_t>* step_lengths_out = nullptr) {
    BitWriter header;
    put_litlen_lengths(header, lengths, step_lengths_out);
    std::uint64_t bits = header.bits();
    for (std::size_t s = 0; s < lengths.size(); ++s)
        bits += std::uint64_t(frequency[s]) * lengths[s];
    return bits;
}

// The literal/length lengths for a block: Huffman's; or, when thorough, whichever costs fewest
// bits with the header counted: Huffman's for counts evened out (raised by a little, or the rare
// ones raised to a floor), or lengths that weigh each one's cost in the header.
std::vector<std::uint8_t> litlen_lengths_for(const std::vector<std::uint32_t>& frequency,
                                             bool thorough) {
    std::vector<std::uint8_t> best = limited_code_lengths(frequency, max_code_length);
    if (!thorough) return best;
    std::uint64_t best_bits = litlen_code_bits(best, frequency);
    auto consider = [&](std::vector<std::uint8_t> lengths) {
        std::uint64_t bits = litlen_code_bits(lengths, frequency);
        if (bits >= best_bits) return false;
        best_bits = bits;
        best = std::move(lengths);
        return true;
    };
    for (std::uint32_t even = 1; even <= 32; even *= 2) {
        std::vector<std::uint32_t> raised = frequency, floored = frequency;
        for (std::size_t s = 0; s < frequency.size(); ++s) {
            if (frequency[s] == 0) continue;
            if (even <= 8) raised[s] += even;
            floored[s] = std::max(frequency[s], even * 2);
        }
        if (even <= 8) consider(limited_code_lengths(raised, max_code_length));
        if (even <= 16) consider(limited_code_lengths(floored, max_code_length));
    }
    // Lengths chosen by what each costs in codes and in the header together: each symbol takes
    // the length that is cheapest at a price on code space, raised until the code fits; the
    // space left is then given to the symbols it shortens most.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::uint8_t> step_lengths;
        litlen_code_bits(best, frequency, &step_lengths);
        double header[max_code_length + 1];
        for (int length = 1; length <= max_code_length; ++length) {
            int t = step_lengths[std::size_t(length + 2)];
            header[length] = t == 0 ? 8 : t;
        }
        std::vector<std::uint8_t> lengths(frequency.size(), 0);
        auto choose = [&](double price) {
            std::uint64_t space = 0; // in units of 2^-16
            for (std::size_t s = 0; s < frequency.size(); ++s) {
                if (frequency[s] == 0) continue;
                double least = 1e300;
                int near = best[s];
                for (int length = std::max(1, near - 3);
                     length <= std::min<int>(max_code_length, near + 3); ++length) {
                    double cost = double(frequency[s]) * length + header[length] +
                                  price * double(1u << (max_code_length - length));
                    if (cost < least) {
                        least = cost;
                        lengths[s] = std::uint8_t(length);
                    }
                }
                space += 1u << (max_code_length - lengths[s]);
            }
            return space;
        };
        double low = 0, high = 1;
        while (choose(high) > (1u << max_code_length)) high *= 2;
        for (int step = 0; step < 24; ++step) {
            double middle = (low + high) / 2;
            if (choose(middle) > (1u << max_code_length)) {
                low = middle;
            } else {
                high = middle;
            }
        }
        std::uint64_t space = choose(high);
        if (space > (1u << max_code_length)) break;
        std::uint64_t left = (1u << max_code_length) - space;
        // Each pass shortens, most useful first, every code that still fits the space left.
        std::vector<std::size_t> order;
        for (std::size_t s = 0; s < frequency.size(); ++s)
            if (frequency[s] != 0) order.push_back(s);
        for (int pass = 0; pass < max_code_length && left > 0; ++pass) {
            auto gain = [&](std::size_t s) {
                return lengths[s] <= 1
                           ? -1e300
                           : double(frequency[s]) - header[lengths[s] - 1] + header[lengths[s]];
            };
            std::sort(order.begin(), order.end(),
                      [&](std::size_t x, std::size_t y) { return gain(x) > gain(y); });
            for (std::size_t s : order) {
                if (lengths[s] <= 1 || (1u << (max_code_length - lengths[s])) > left) continue;
                left -= 1u << (max_code_length - lengths[s]);
                --lengths[s];
            }
        }
        if (left != 0) break;
        if (!consider(std::move(lengths))) break;
    }
    return best;
}

void write_block(BitWriter& out, const Token* tokens, std::size_t count, bool thorough) {
    std::vector<std::uint32_t> litlen_frequency(litlen_symbols, 0),
        position_frequency(position_symbols, 0);
    for (std::size_t i = 0; i < count; ++i) {
        ++litlen_frequency[tokens[i].symbol];
        if (tokens[i].symbol >= 256)
            ++position_frequency[std::size_t(position_of(tokens[i].distance))];
    }
    out.put(std::uint32_t(count), 16);

    int litlen_used = 0;
    int litlen_single = single_used(litlen_frequency, &litlen_used);
    std::vector<std::uint8_t> litlen_lengths;
    std::vector<std::uint16_t> litlen_codes;
    if (litlen_used == 1) {
        out.put(0, 5); // the code-length set is not needed: its single-symbol form
        out.put(0, 5);
        out.put(0, 9);
        out.put(std::uint32_t(litlen_single), 9);
    } else {
        litlen_lengths = litlen_lengths_for(litlen_frequency, thorough);
        litlen_codes = canonical_codes(litlen_lengths);
        put_litlen_lengths(out, litlen_lengths);
    }

    int position_used = 0;
    int position_single = single_used(position_frequency, &position_used);
    std::vector<std::uint8_t> position_lengths(position_symbols, 0);
    std::vector<std::uint16_t> position_codes(position_symbols, 0);
    if (position_used <= 1) {
        out.put(0, 4);
        out.put(std::uint32_t(position_single), 4);
    } else {
        position_lengths = limited_code_lengths(position_frequency, max_code_length);
        position_codes = canonical_codes(position_lengths);
        put_small_set(out, position_lengths, 4, -1);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const Token& token = tokens[i];
        if (litlen_used != 1) out.put(litlen_codes[token.symbol], litlen_lengths[token.symbol]);
        if (token.symbol < 256) continue;
        int p = position_of(token.distance);
        if (position_used > 1)
            out.put(position_codes[std::size_t(p)], position_lengths[std::size_t(p)]);
        if (p > 1) out.put(std::uint32_t(token.distance - (1 << (p - 1))), p - 1);
    }
}

// ---- Block boundaries --------------------------------------------------------------------------

// Where blocks end, chosen by cost: chunks of tokens are grouped into blocks so that the
// estimated size, codes and headers together, is least. A block fitted to its data codes it
// better; each block pays for its code sets.
// Blocks begin and end on chunk boundaries: fine chunks fit blocks closer to the data at a cost
// that grows with their number (--best), coarse ones keep the default level fast.
constexpr std::size_t fine_chunk_tokens = 256;
constexpr std::size_t coarse_chunk_tokens = 2048;
// The headers' weight in the finer of the two cuts --best tries.
constexpr double finer_weight = 0.65;

// f × log2(f) for every count a block's symbol can reach, so that sizes are estimated without
// a logarithm per symbol.
const std::vector<float>& count_bits() {
    static const std::vector<float> table = [] {
        std::vector<float> t(max_block_symbols + 1, 0.0f);
        for (std::size_t f = 1; f < t.size(); ++f) t[f] = float(double(f) * std::log2(double(f)));
        return t;
    }();
    return table;
}

// The symbols one chunk uses, with their counts: a chunk touches few of the 524.
struct ChunkCounts {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> litlen, position;
};

// A candidate block's counts, grown a chunk at a time, with its entropy kept up to date: the
// entropy of n symbols with counts f is n log2 n - sum f log2 f.
class BlockEstimate {
public:
    // header_weight scales the headers' estimate: below 1, blocks are cut finer.
    explicit BlockEstimate(double header_weight = 1)
        : bits_of_(count_bits()), header_weight_(header_weight) {}

    void clear() {
        std::fill(std::begin(litlen_), std::end(litlen_), 0);
        std::fill(std::begin(position_), std::end(position_), 0);
        litlen_set_ = position_set_ = Set{};
    }
    void add(const Token& token) {
        add_to(litlen_set_, litlen_[token.symbol], 1);
        if (token.symbol >= 256) add_to(position_set_, position_[position_of(token.distance)], 1);
    }
    void add(const ChunkCounts& chunk) {
        for (auto [symbol, count] : chunk.litlen) add_to(litlen_set_, litlen_[symbol], count);
        for (auto [symbol, count] : chunk.position) add_to(position_set_, position_[symbol], count);
    }
    // Headers: the count fields and code-length set, then a few bits for each code length.
    double bits() const {
        return entropy(litlen_set_) + entropy(position_set_) +
               header_weight_ * (120 + litlen_set_.used * 4.5 + position_set_.used * 3.5);
    }

private:
    struct Set {
        std::uint32_t total = 0;
        double sum = 0; // of f log2 f
        int used = 0;
    };
    void add_to(Set& set, std::uint32_t& f, std::uint32_t count) {
        if (f == 0) ++set.used;
        set.sum += double(bits_of_[f + count]) - double(bits_of_[f]);
        f += count;
        set.total += count;
    }
    double entropy(const Set& set) const {
        return set.total == 0 ? 0.0 : double(bits_of_[set.total]) - set.sum;
    }

    const std::vector<float>& bits_of_;
    double header_weight_;
    std::uint32_t litlen_[litlen_symbols] = {};
    std::uint32_t position_[position_symbols] = {};
    Set litlen_set_, position_set_;
};

std::vector<std::size_t> block_ends(const std::vector<Token>& tokens, std::size_t chunk_tokens,
                                    double header_weight = 1) {
    const std::size_t max_chunks_per_block = max_block_symbols / chunk_tokens;
    std::size_t chunks = (tokens.size() + chunk_tokens - 1) / chunk_tokens;
    std::vector<ChunkCounts> chunk_counts(chunks);
    {
        std::vector<std::uint32_t> litlen(litlen_symbols), position(position_symbols);
        for (std::size_t c = 0; c < chunks; ++c) {
            std::fill(litlen.begin(), litlen.end(), 0);
            std::fill(position.begin(), position.end(), 0);
            std::size_t end = std::min(tokens.size(), (c + 1) * chunk_tokens);
            for (std::size_t i = c * chunk_tokens; i < end; ++i) {
                ++litlen[tokens[i].symbol];
                if (tokens[i].symbol >= 256)
                    ++position[std::size_t(position_of(tokens[i].distance))];
            }
            for (int sym = 0; sym < litlen_symbols; ++sym)
                if (litlen[std::size_t(sym)] != 0)
                    chunk_counts[c].litlen.push_back(
                        {std::uint16_t(sym), litlen[std::size_t(sym)]});
            for (int sym = 0; sym < position_symbols; ++sym)
                if (position[std::size_t(sym)] != 0)
                    chunk_counts[c].position.push_back(
                        {std::uint16_t(sym), position[std::size_t(sym)]});
        }
    }
    std::vector<double> cost(chunks + 1, 0);
    std::vector<std::size_t> start(chunks + 1, 0);
    BlockEstimate block(header_weight);
    for (std::size_t end = 1; end <= chunks; ++end) {
        block.clear();
        cost[end] = -1;
        for (std::size_t first = end; first-- > 0 && end - first <= max_chunks_per_block;) {
            block.add(chunk_counts[first]);
            double total = cost[first] + block.bits();
            if (cost[end] < 0 || total < cost[end]) {
                cost[end] = total;
                start[end] = first;
            }
        }
    }
    std::vector<std::size_t> ends;
    for (std::size_t end = chunks; end > 0; end = start[end])
        ends.push_back(std::min(end * chunk_tokens, tokens.size()));
    std::reverse(ends.begin(), ends.end());
    return ends;
}

// Where tokens [begin, end) are best parted in two, both parts within a block's limit; end when
// the whole costs less than any parting (and fits in one block).
std::size_t best_parting(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                         double header_weight) {
    std::size_t first = std::max(begin + 1, end > max_block_symbols ? end - max_block_symbols : 0);
    std::size_t last = std::min(end - 1, begin + max_block_symbols);
    if (first > last) return end;
    std::vector<double> front(last - first + 1);
    BlockEstimate estimate(header_weight);
    estimate.clear();
    for (std::size_t at = begin; at < last; ++at) {
        estimate.add(tokens[at]);
        if (at + 1 >= first) front[at + 1 - first] = estimate.bits();
    }
    std::size_t best = end;
    double best_bits = 1e300;
    estimate.clear();
    for (std::size_t at = end; at > begin; --at) {
        if (at <= last && at >= first && front[at - first] + estimate.bits() < best_bits) {
            best_bits = front[at - first] + estimate.bits();
            best = at;
        }
        if (end - (at - 1) > max_block_symbols) break;
        estimate.add(tokens[at - 1]);
    }
    if (end - begin <= max_block_symbols && estimate.bits() <= best_bits) best = end;
    return best;
}

// Blocks found by chunks, then each boundary moved to where the two blocks beside it cost least
// and each block parted where that pays, to the token.
std::vector<std::size_t> fitted_block_ends(const std::vector<Token>& tokens, double header_weight) {
    std::vector<std::size_t> ends = block_ends(tokens, fine_chunk_tokens, header_weight);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
            std::size_t cut =
                best_parting(tokens, i == 0 ? 0 : ends[i - 1], ends[i + 1], header_weight);
            if (cut < ends[i + 1]) ends[i] = cut;
        }
        std::vector<std::size_t> parted;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            std::size_t cut =
                best_parting(tokens, i == 0 ? 0 : ends[i - 1], ends[i], header_weight);
            if (cut < ends[i]) parted.push_back(cut);
            parted.push_back(ends[i]);
        }
        ends = std::move(parted);
    }
    return ends;
}

// Parses the data anew, each pass priced by the codes its blocks had in the pass before.
std::vector<Token> reparsed(const std::vector<std::uint8_t>& data, std::vector<Token> tokens,
                            double header_weight, int passes, const ProgressSpan& progress = {}) {
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<PricedRegion> regions;
        std::size_t token = 0, position = 0;
        for (std::size_t end : fitted_block_ends(tokens, header_weight)) {
            regions.push_back({position, prices_of(tokens.data() + token, end - token)});
            for (; token < end; ++token)
                position += tokens[token].symbol < 256 ? 1 : tokens[token].symbol - 253u;
        }
        if (regions.empty()) regions.push_back({0, prices_of(tokens.data(), tokens.size())});
        tokens = parse_optimal(data, regions, progress.part(double(pass) / passes, 1.0 / passes));
    }
    return tokens;
}

std::vector<std::uint8_t> written(const std::vector<Token>& tokens,
                                  const std::vector<std::size_t>& ends, bool thorough) {
    BitWriter out;
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        write_block(out, tokens.data() + begin, end - begin, thorough);
        begin = end;
    }
    return out.finish();
}

// ---- Polishing -------------------------------------------------------------------------------

// The passes settle where a parse and the codes made from it suit each other, which is not
// always the smallest such pair for a block. Each block's bytes are parsed again from the prices
// of its smallest parse yet, moved a little at random, then once more from the prices that parse
// gives; the parse that writes the block smallest is kept, and the next trial starts from it. The
// moves are the same on every run, so the same input gives the same stream.
constexpr int polish_trials = 4;
constexpr double polish_move = 0.2; // prices moved by up to ±10%
// Blocks of more bytes than this are left as they are: their matches would be kept in memory
// (56 bytes a byte), and such blocks are mostly long matches with little to choose.
constexpr std::size_t polish_bytes = std::size_t(128) << 10;

// A block's written size with Huffman's code lengths; the costlier choice of lengths is left for
// the final writing.
std::size_t block_size_estimate(const std::vector<Token>& tokens) {
    BitWriter out;
    write_block(out, tokens.data(), tokens.size(), false);
    return out.bits();
}

// The cheapest parse of one block's bytes, from the matches kept for them.
std::vector<Token> parse_stretch(const std::uint8_t* stretch, std::size_t size,
                                 const std::vector<MatchTree::ClassMatches>& matches,
                                 const Prices& prices, ParseState& state) {
    state.reset(size);
    for (std::size_t i = 0; i < size; ++i) {
        int reach = int(std::min<std::size_t>(max_match, size - i));
        int longest = relax(state, i, stretch[i], matches[i], reach, prices);
        if (longest >= long_match) {
            std::size_t end = i + std::size_t(longest);
            for (std::size_t j = i + 1; j < end; ++j) state.cost[j] = 1e300;
            i = end - 1;
        }
    }
    std::vector<Token> tokens;
    append_path(state, stretch, size, &tokens);
    return tokens;
}

std::vector<Token> polished(const std::vector<std::uint8_t>& data, const std::vector<Token>& tokens,
                            std::vector<std::size_t>* ends, const ProgressSpan& progress = {}) {
    std::vector<Token> out;
    out.reserve(tokens.size());
    std::vector<std::size_t> new_ends;
    MatchTree finder(data.data(), data.size(), 256);
    std::vector<MatchTree::ClassMatches> matches;
    ParseState state;
    std::size_t token = 0, begin = 0;
    std::uint32_t random = 0x9e3779b9u;
    auto moved = [&](float price) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return float(price * (1 + polish_move * (double(random >> 8) / double(1u << 24) - 0.5)));
    };
    for (std::size_t end : *ends) {
        progress.at(begin, data.size());
        std::size_t first = token, size = 0;
        for (; token < end; ++token)
            size += tokens[token].symbol < 256 ? 1 : tokens[token].symbol - 253u;
        std::vector<Token> best(tokens.begin() + std::ptrdiff_t(first),
                                tokens.begin() + std::ptrdiff_t(end));
        if (size <= polish_bytes) {
            matches.resize(size);
            for (std::size_t i = 0; i < size; ++i) finder.find(begin + i, &matches[i]);
            std::size_t best_bits = block_size_estimate(best);
            for (int trial = 0; trial < polish_trials; ++trial) {
                Prices prices = prices_of(best.data(), best.size());
                for (float& price : prices.litlen) price = moved(price);
                for (float& price : prices.position) price = moved(price);
                std::vector<Token> parse =
                    parse_stretch(data.data() + begin, size, matches, prices, state);
                for (int again = 0; again < 2 && parse.size() <= max_block_symbols; ++again) {
                    std::size_t bits = block_size_estimate(parse);
                    if (bits < best_bits) {
                        best_bits = bits;
                        best = parse;
                    }
                    if (again == 0)
                        parse = parse_stretch(data.data() + begin, size, matches,
                                              prices_of(parse.data(), parse.size()), state);
                }
            }
        } else {
            for (std::size_t i = 0; i < size; ++i) finder.skip(begin + i);
        }
        out.insert(out.end(), best.begin(), best.end());
        new_ends.push_back(out.size());
        begin += size;
    }
    *ends = std::move(new_ends);
    return out;
}

} // namespace

std::vector<std::uint8_t> encode_lh5(const std::vector<std::uint8_t>& data,
                                     const EncodeOptions& options, const EncodeProgress& progress) {
    // The stages' shares of the time, as measured on text and binary files of 16 MiB.
    const ProgressSpan whole{&progress, 0, 1};
    auto encoded = [&](std::vector<std::uint8_t> stream) {
        whole.at(1, 1);
        return stream;
    };
    std::vector<Token> tokens = parse_lazy(data, whole.part(0, options.best ? 0.03 : 0.9));
    if (!options.best)
        return encoded(written(tokens, block_ends(tokens, coarse_chunk_tokens), false));
    // Blocks cut by their estimated size suit code; text-like data gains from blocks cut
    // finer than the estimate says. One pass with each shows which the data is.
    double weight = 1;
    std::vector<Token> coarser = reparsed(data, tokens, 1, 1, whole.part(0.03, 0.2));
    std::vector<Token> finer = reparsed(data, tokens, finer_weight, 1, whole.part(0.23, 0.2));
    if (written(finer, fitted_block_ends(finer, finer_weight), true).size() <
        written(coarser, fitted_block_ends(coarser, 1), true).size()) {
        weight = finer_weight;
        tokens = std::move(finer);
    } else {
        tokens = std::move(coarser);
    }
    tokens = reparsed(data, std::move(tokens), weight, 2, whole.part(0.45, 0.4));
    std::vector<std::size_t> ends = fitted_block_ends(tokens, weight);
    tokens = polished(data, tokens, &ends, whole.part(0.85, 0.13));
    return encoded(written(tokens, ends, true));
}

} // namespace compress
