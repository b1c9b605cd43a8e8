#include "compress/lazy_parse.h"

#include <algorithm>
#include <cstring>

#include "compress/hash_chains.h"

namespace compress {

namespace {

// Lazy matching: a match is taken only when the next position does not start a longer one.
// A search takes at most 256 steps along the chains, a match of 128 ends it, one of 64 is taken
// without looking ahead, and only matches under 8 look two positions ahead. Measured on text,
// code, logs and level files: a search without a bound writes no smaller streams, and 64 steps
// along a single chain (no moving between chains) wrote level files 13% larger, their short
// tiles crowding the chains.
constexpr int lazy_chain = 256, lazy_nice = 128, lazy_limit = 64, lazy_far_limit = 8;

// The buffer a stream is parsed in. A position is parsed only with a longest match and two
// positions of look-ahead in it (or the input's end), so every search sees what it would see in
// the whole input; before a slide a window and a margin stay behind the position.
constexpr std::size_t buffer_size = std::size_t(2) << 20;
constexpr std::size_t look_ahead = max_match + 8;
constexpr std::size_t kept_behind = window_size + 512;
// Tokens are handed on in batches of about this many, so that few are held twice.
constexpr std::size_t hand_on_tokens = std::size_t(1) << 16;

} // namespace

std::uint64_t parse_lazy_stream(const ReadInput& read, std::uint64_t expected,
                                const TokenSink& sink, const ProgressSpan& progress) {
    // Sized to the input where it is known to be small, so that a small file does not pay for
    // clearing a buffer made for large ones; grown before the first search if it is not.
    std::vector<std::uint8_t> buffer(
        std::size_t(std::clamp<std::uint64_t>(expected + 1, std::uint64_t(64) << 10, buffer_size)));
    std::size_t size = 0;
    bool ended = false;
    auto fill = [&] {
        while (!ended && size < buffer.size()) {
            std::size_t n = read(buffer.data() + size, buffer.size() - size);
            if (n == 0) ended = true;
            size += n;
        }
    };
    // The tables are sized by the data before the first search: the input's own size where it
    // fits the buffer, else larger than any table grows.
    fill();
    if (!ended && buffer.size() < buffer_size) {
        buffer.resize(buffer_size);
        fill();
    }
    const std::uint8_t* data = buffer.data();
    HashChains finder(data, size, lazy_chain, lazy_nice);
    std::vector<Token> tokens;
    tokens.reserve(std::size_t(std::min<std::uint64_t>(hand_on_tokens, expected)) + 4);
    auto hand_on = [&] {
        if (!tokens.empty()) sink(tokens.data(), tokens.size());
        tokens.clear();
    };
    std::uint64_t dropped = 0; // bytes slid out of the buffer before its start
    std::size_t pos = 0, reported = 0;
    for (;;) {
        if (!ended && size - pos < look_ahead) {
            hand_on();
            std::size_t slots = finder.slot_count();
            std::size_t delta = pos > kept_behind ? (pos - kept_behind) / slots * slots : 0;
            std::memmove(buffer.data(), buffer.data() + delta, size - delta);
            finder.slide(delta);
            dropped += delta;
            pos -= delta;
            reported -= std::min(reported, delta);
            size -= delta;
            fill();
            finder.extend(size);
        }
        if (pos >= size) break;
        if (tokens.size() >= hand_on_tokens) hand_on();
        if (pos - reported >= progress_step) {
            reported = pos;
            progress.at(std::min(dropped + pos, expected), expected);
        }
        finder.insert_until(pos);
        int distance = 0;
        int length = finder.longest(pos, &distance);
        while (length >= min_match && length < lazy_limit && pos + 1 < size) {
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
            if (length >= lazy_far_limit || pos + 2 >= size) break;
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
    hand_on();
    return dropped + size;
}

std::vector<Token> parse_lazy(const std::vector<std::uint8_t>& data, const ProgressSpan& progress) {
    std::vector<Token> tokens;
    tokens.reserve(data.size() / 3 + 16);
    parse_lazy_stream(
        memory_reader(data), data.size(),
        [&](const Token* piece, std::size_t count) {
            tokens.insert(tokens.end(), piece, piece + count);
        },
        progress);
    return tokens;
}

} // namespace compress
