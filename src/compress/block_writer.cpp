/*
 * Turns one block's tokens into bits: write_block counts the symbols and positions, picks code
 * lengths for both, writes the sets, then codes the tokens with them. The literal/length lengths
 * are coded in turn, folded into steps whose own small set goes out ahead of them. A set with a
 * single symbol in use takes a short form, a zero count and that symbol, and its codes then cost
 * no bits. The thorough choice writes candidate headers to a scratch BitWriter, so they are
 * compared by real size.
 */
#include "compress/block_writer.h"

#include <algorithm>
#include <vector>

#include "compress/huffman.h"

namespace compress {

namespace {

// Lengths below 7 take three bits; from 7 on, three ones are followed by a one for each step above
// 7 and a closing zero, so 9 goes out as 111 11 0.
void put_length(BitWriter& out, int length) {
    if (length < 7) {
        out.put(std::uint32_t(length), 3);
        return;
    }
    out.put(7, 3);
    for (int i = 7; i < length; ++i) out.put(1, 1);
    out.put(0, 1);
}

// One past the last nonzero length, or 0 when there is none: 0, 3, 0, 2, 0 gives 4. Zeros after
// that point are left out of the header.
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
        // Once index special - 1 is written, a two-bit field tells how many zero lengths are
        // skipped, even if none. With special = 3, the lengths 3, 0, 2, 0, 0, 4 send three
        // lengths, the field 2, then 4. A special of -1 never matches, as i is at least 1 here.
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
            // Symbols 0 to 2 stand for zero runs, so a real length is moved up by 2: length 5
            // becomes t = 7.
            steps.push_back({std::uint8_t(lengths[std::size_t(i)] + 2), 0});
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < count && lengths[std::size_t(i + run)] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                // The 9-bit field holds at most 511, hence 531 zeros; a run of 532 leaves one over
                // for a t = 0 step.
                int take = std::min(run, 531);
                steps.push_back({2, std::uint16_t(take - 20)});
                run -= take;
            } else if (run >= 3) {
                // Four bits hold at most 15, hence 18 zeros. A run of 19 is too short for t = 2
                // and becomes 18 zeros under t = 1 and a lone t = 0.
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

// Returns the last symbol in use, so the result identifies a lone symbol only when *used_count is
// 1; with nothing in use it is 0.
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
    // With one kind of step, step_lengths and step_codes stay all zero, so the loop below writes
    // no code bits for a step, only its extra field.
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
    // The bits of positions and distances are left out: they are the same whichever literal/length
    // code is chosen.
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
    // Only a strictly smaller size replaces best, so on a tie the earlier candidate stays.
    auto consider = [&](std::vector<std::uint8_t> lengths) {
        std::uint64_t bits = litlen_code_bits(lengths, frequency);
        if (bits >= best_bits) return false;
        best_bits = bits;
        best = std::move(lengths);
        return true;
    };
    // Counts are raised by 1, 2, 4 and 8, and floored at 2, 4, 8, 16 and 32. Symbols with a zero
    // count stay at zero, so that they gain no code.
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
        // The price of stating each length is taken from the code-length set of the best header so
        // far; a length that set has no code for is put at 8 bits.
        for (int length = 1; length <= max_code_length; ++length) {
            int t = step_lengths[std::size_t(length + 2)];
            header[length] = t == 0 ? 8 : t;
        }
        std::vector<std::uint8_t> lengths(frequency.size(), 0);
        // Fills lengths as a side effect and returns the code space they take. A code of length n
        // takes 2^(16 - n) units and a full code 65536: lengths 1, 2, 2 take 32768 + 16384 +
        // 16384. A higher price favours longer codes.
        auto choose = [&](double price) {
            std::uint64_t space = 0; // in units of 2^-16
            for (std::size_t s = 0; s < frequency.size(); ++s) {
                if (frequency[s] == 0) continue;
                double least = 1e300;
                // Only lengths within 3 of the symbol's present one are tried; equal costs go to
                // the shorter, which comes first.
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
        // Doubles the price until the lengths fit, then halves the interval; high is kept at a
        // price that fits.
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
        // The last price tried may have been one that did not fit, so lengths is filled again from
        // high.
        std::uint64_t space = choose(high);
        if (space > (1u << max_code_length)) break;
        std::uint64_t left = (1u << max_code_length) - space;
        // Each pass shortens, most useful first, every code that still fits the space left.
        std::vector<std::size_t> order;
        for (std::size_t s = 0; s < frequency.size(); ++s)
            if (frequency[s] != 0) order.push_back(s);
        for (int pass = 0; pass < max_code_length && left > 0; ++pass) {
            // Bits saved by making a code one shorter: one for each use, corrected by the change
            // in the header's price. A length of 1 cannot shrink and sorts last.
            auto gain = [&](std::size_t s) {
                return lengths[s] <= 1
                           ? -1e300
                           : double(frequency[s]) - header[lengths[s] - 1] + header[lengths[s]];
            };
            // Gains change as lengths do, so the order is made afresh in each pass.
            std::sort(order.begin(), order.end(),
                      [&](std::size_t x, std::size_t y) { return gain(x) > gain(y); });
            for (std::size_t s : order) {
                // Going from length n to n - 1 doubles a code's space, so it needs as much again
                // as it has: 2^(16 - n) units. The gain's sign is not tested, since the aim is to
                // use up the space.
                if (lengths[s] <= 1 || (1u << (max_code_length - lengths[s])) > left) continue;
                left -= 1u << (max_code_length - lengths[s]);
                --lengths[s];
            }
        }
        // Lengths that still leave space unused are not considered, and best stays as it was.
        if (left != 0) break;
        // The next round starts from best, so without an improvement it would only repeat this
        // one.
        if (!consider(std::move(lengths))) break;
    }
    return best;
}

} // namespace

void write_block(BitWriter& out, const Token* tokens, std::size_t count, bool thorough) {
    std::vector<std::uint32_t> litlen_frequency(litlen_symbols, 0),
        position_frequency(position_symbols, 0);
    for (std::size_t i = 0; i < count; ++i) {
        ++litlen_frequency[tokens[i].symbol];
        if (tokens[i].symbol >= 256)
            ++position_frequency[std::size_t(position_of(tokens[i].distance))];
    }
    // The field is 16 bits wide and put drops higher bits silently, so count must keep to the
    // block limit.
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
    // Covers a block without matches too: position_single is then 0 and both fields are zero.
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
        // With a single symbol in use litlen_lengths and litlen_codes are empty and must not be
        // indexed.
        if (litlen_used != 1) out.put(litlen_codes[token.symbol], litlen_lengths[token.symbol]);
        if (token.symbol < 256) continue;
        int p = position_of(token.distance);
        if (position_used > 1)
            out.put(position_codes[std::size_t(p)], position_lengths[std::size_t(p)]);
        // The position gives the distance's top bit, so only the bits below it follow: with p = 3,
        // distance 5 writes 5 - 4 = 1 in two bits. Positions 0 and 1 need none. These bits are
        // written even where the position itself costs nothing.
        if (p > 1) out.put(std::uint32_t(token.distance - (1 << (p - 1))), p - 1);
    }
}

} // namespace compress
