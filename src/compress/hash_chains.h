// The default level's match finder: hash chains over the window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/match_length.h"
#include "compress/token.h"

namespace compress {

// Hash chains over the window: the positions that begin with the same three bytes.
class HashChains {
public:
    HashChains(const std::uint8_t* data, std::size_t size, int max_chain, int nice_length)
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

} // namespace compress
