// The default level's match finder: hash chains over the window.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/match_length.h"
#include "compress/token.h"

namespace compress {

// Hash chains over the window: the positions that begin with the same three bytes, newest first.
// Where the same short pieces recur (tiles, tokens, records) such a chain holds hundreds of
// positions that match only a few bytes, and a longer match far back lies beyond any depth that
// is cheap to walk. So a search moves, once it holds a match of length L, to a chain that only
// longer matches must also be on, whichever is likely shorter from there:
//  - the chain of the three bytes that end one past the match (a longer match agrees with them
//    too), walked from its head past the positions nearer than the match held;
//  - the chain of the rarest three bytes among the last few within the match, entered at the
//    match held itself, so that nothing nearer is walked again.
// Each chain's length within the window is kept beside its head, so choosing costs a few
// lookups.
class HashChains {
public:
    HashChains(const std::uint8_t* data, std::size_t size, int max_chain, int nice_length)
        : data_(data), size_(size), max_chain_(max_chain), nice_(nice_length),
          hash_shift_(32 - std::countr_zero(table_size(size, 10, hash_bits))),
          slot_mask_(table_size(size, 6, window_bits) - 1),
          head_(table_size(size, 10, hash_bits), -1), in_window_(head_.size(), 0),
          prev_(slot_mask_ + 1, -1), hash_of_(slot_mask_ + 1, 0) {}

    // More of the data has arrived behind what was there: now `size` bytes from the same start.
    void extend(std::size_t size) { size_ = size; }

    // The data's first `delta` bytes are dropped and the rest moved to its start, so that a
    // stream is searched in a buffer of fixed size. Positions before them are out of every
    // window still searched, so their chains end there, as a search ends at the window's edge.
    // A slot stays a slot: delta is a whole number of slot tables, and a window's worth of
    // positions stays behind everything inserted, so counts leave the window as before.
    void slide(std::size_t delta) {
        auto moved = [delta](std::int32_t& entry) {
            entry = entry >= std::int32_t(delta) ? entry - std::int32_t(delta) : -1;
        };
        std::for_each(head_.begin(), head_.end(), moved);
        std::for_each(prev_.begin(), prev_.end(), moved);
        inserted_ -= delta;
        size_ -= delta;
    }
    std::size_t slot_count() const { return slot_mask_ + 1; }

    void insert_until(std::size_t pos) {
        for (; inserted_ < pos; ++inserted_) {
            if (inserted_ + min_match > size_) continue;
            std::uint32_t h = hash(inserted_);
            std::size_t slot = inserted_ & slot_mask_;
            // The slot's former position, a window back, leaves its chain's count.
            if (inserted_ >= std::size_t(window_size)) --in_window_[hash_of_[slot]];
            prev_[slot] = head_[h];
            hash_of_[slot] = std::uint16_t(h);
            head_[h] = std::int32_t(inserted_);
            ++in_window_[h];
        }
    }

    // The longest match at pos among the positions inserted so far (all of them before pos), the
    // nearest of equal ones; 0 when shorter than 3.
    int longest(std::size_t pos, int* distance) const {
        int limit = int(std::min<std::size_t>(max_match, size_ - pos));
        if (limit < min_match) return 0;
        int best = min_match - 1;
        const std::uint8_t* here = data_ + pos;
        // The walk is on the chain of the three bytes at `offset` into each match: an entry e
        // stands for the match starting at e - offset. Only starts older than `held`, the match
        // held, can be longer.
        std::size_t offset = 0, held = pos;
        std::uint32_t first = hash(pos);
        std::int32_t entry = head_[first];
        // The entries on the chain walked, as far as is known; one short enough to walk to its
        // end is kept, since weighing others costs more than it saves.
        double on_chain = in_window_[first];
        for (int chain = max_chain_; entry >= 0 && chain-- > 0;) {
            if (std::size_t(entry) < offset) break; // the rest would start before the data
            std::size_t candidate = std::size_t(entry) - offset;
            std::size_t back = pos - candidate;
            if (candidate < held && back > window_size) break;
            const std::uint8_t* there = data_ + candidate;
            if (candidate < held && there[best] == here[best] && there[0] == here[0]) {
                int length = common_length(there, here, limit);
                if (length > best) {
                    best = length;
                    *distance = int(back - 1);
                    if (length >= nice_ || length == limit) break;
                    held = candidate;
                    if (on_chain * double(window_size - back) / window_size > short_chain &&
                        move_on(pos, back, best, &offset, &entry, &on_chain))
                        continue;
                }
            }
            entry = prev_[std::size_t(entry) & slot_mask_];
        }
        return best >= min_match ? best : 0;
    }

private:
    static constexpr int hash_bits = 15;
    static constexpr int window_bits = std::countr_zero(unsigned(window_size));
    // Three-byte groups within the match that are weighed as the next chain, and the length
    // below which the chain walked is kept: on text, code, logs and level files these find as
    // much as weighing every group on every chain, at a third less time.
    static constexpr int groups_weighed = 8;
    static constexpr double short_chain = 32;

    std::uint32_t hash(std::size_t pos) const {
        std::uint32_t bytes = std::uint32_t(data_[pos]) | std::uint32_t(data_[pos + 1]) << 8 |
                              std::uint32_t(data_[pos + 2]) << 16;
        return (bytes * 2654435761u) >> hash_shift_;
    }

    // After a match of `length` from `back` bytes back, sets the chain to walk on, when one is
    // likely shorter than the rest of the current one. The entries before the match's own start
    // (in the window: back > offset) are all inserted, so every longer match is on either chain.
    bool move_on(std::size_t pos, std::size_t back, int length, std::size_t* offset,
                 std::int32_t* entry, double* on_chain) const {
        // The rarest group within the match, entered at the match held; its entries older than
        // that are spread over the rest of the window.
        std::size_t inner = 0;
        std::uint32_t inner_count = 0xffffffffu;
        for (int at = length - 3; at >= 0 && at > length - 3 - groups_weighed; --at) {
            if (back <= std::size_t(at)) continue;
            std::uint32_t count = in_window_[hash(pos + std::size_t(at))];
            if (count < inner_count) {
                inner_count = count;
                inner = std::size_t(at);
            }
        }
        double inner_left = inner_count == 0xffffffffu
                                ? 1e30
                                : double(inner_count) * double(window_size - back) / window_size;
        std::size_t past = std::size_t(length - 2);
        double past_left = back > past ? double(in_window_[hash(pos + past)]) : 1e30;
        if (inner_left >= 1e30 && past_left >= 1e30) return false;
        if (inner_left <= past_left) {
            *on_chain = double(inner_count);
            *offset = inner;
            *entry = prev_[(pos - back + inner) & slot_mask_];
        } else {
            *on_chain = past_left;
            *offset = past;
            *entry = head_[hash(pos + past)];
        }
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    int max_chain_;
    int nice_;
    int hash_shift_;
    // Slots hold positions modulo the window, or the whole data where it is smaller.
    std::size_t slot_mask_;
    std::vector<std::int32_t> head_;
    std::vector<std::uint16_t> in_window_; // per hash: its positions within the window
    std::vector<std::int32_t> prev_;       // per slot: the next older position on its chain
    std::vector<std::uint16_t> hash_of_;   // per slot: its position's hash
    std::size_t inserted_ = 0;
};

} // namespace compress
