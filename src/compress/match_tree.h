// The --best level's match finder: a binary tree of the window's positions.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/match_length.h"
#include "compress/token.h"

namespace compress {

// A binary tree of the window's positions per three-byte hash, ordered by the bytes that follow
// each position, newest at the root: a search walks from newer to older positions and meets, for
// every length, the nearest position that matches that far. Every position is inserted, in
// order, by a search or a skip.
class MatchTree {
public:
    MatchTree(const std::uint8_t* data, std::size_t size, int max_depth)
        : data_(data), size_(size), max_depth_(max_depth),
          hash_shift_(32 - std::countr_zero(table_size(size, 10, hash_bits))),
          slots_(table_size(size, 6, slot_bits)), head_(std::size_t(1) << (32 - hash_shift_), none),
          children_(2 * slots_, none) {}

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
    // Twice the window (or the whole data where it is smaller), so that a slot is reused only
    // after its position is out of reach.
    static constexpr int slot_bits = std::countr_zero(unsigned(2 * window_size));
    static constexpr std::uint32_t none = 0xffffffffu;

    void walk(std::size_t pos, ClassMatches* found) {
        int limit = int(std::min<std::size_t>(max_match, size_ - pos));
        if (limit < min_match) return;
        const std::uint8_t* here = data_ + pos;
        std::uint32_t h =
            ((std::uint32_t(here[0]) << 8 ^ std::uint32_t(here[1]) << 4 ^ here[2]) * 2654435761u) >>
            hash_shift_;
        std::uint32_t candidate = head_[h];
        head_[h] = std::uint32_t(pos);
        std::uint32_t* smaller = &children_[2 * (pos % slots_)];    // where the next smaller goes
        std::uint32_t* larger = &children_[2 * (pos % slots_) + 1]; // and the next larger
        int smaller_length = 0, larger_length = 0;
        for (int depth = max_depth_;; --depth) {
            if (candidate == none || pos - candidate > window_size || depth == 0) {
                *smaller = *larger = none;
                return;
            }
            std::uint32_t* pair = &children_[2 * (candidate % slots_)];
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
    int hash_shift_;
    std::size_t slots_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> children_; // per slot: the smaller child, then the larger
};

} // namespace compress
