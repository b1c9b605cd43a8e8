/*
 * Turns symbol frequencies into code lengths, and code lengths into the bit patterns themselves.
 * The first function sorts the used symbols by frequency and tries a plain Huffman tree, falling
 * back to a length-limited construction only when that tree is too deep. The second needs nothing
 * but the resulting lengths, so whoever holds those can rebuild the same codes. No state is kept
 * between calls.
 */
#include "compress/huffman.h"

#include <algorithm>
#include <numeric>

namespace compress {

std::vector<std::uint8_t> limited_code_lengths(const std::vector<std::uint32_t>& frequencies,
                                               int max_length) {
    std::vector<std::uint8_t> lengths(frequencies.size(), 0);
    std::vector<int> used;
    for (std::size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) used.push_back(int(s));
    if (used.empty()) return lengths;
    // One or two symbols need no tree: one bit each, and everything below can count on at least
    // three leaves.
    if (used.size() <= 2) {
        for (int s : used) lengths[std::size_t(s)] = 1;
        return lengths;
    }
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) {
        return frequencies[std::size_t(a)] < frequencies[std::size_t(b)];
    });

    // Huffman's code first, built from the sorted leaves with a second queue for the merged
    // nodes (they come out in order of weight); most sets fit the limit as it is.
    {
        const std::size_t n = used.size();
        // Sums of 32-bit frequencies can pass 32 bits, hence the wider weights.
        std::vector<std::uint64_t> weight(2 * n - 1);
        std::vector<std::uint32_t> parent(2 * n - 1), depth(2 * n - 1);
        for (std::size_t i = 0; i < n; ++i) weight[i] = frequencies[std::size_t(used[i])];
        std::size_t next_leaf = 0, next_merged = n;
        for (std::size_t node = n; node < 2 * n - 1; ++node) {
            auto take = [&] {
                // On equal weights the leaf goes first, which keeps the tree shallow. Frequencies
                // 1, 1, 2, 3 merge into 2, 4 and 7, giving lengths 3, 3, 2, 1.
                if (next_leaf < n &&
                    (next_merged == node || weight[next_leaf] <= weight[next_merged]))
                    return next_leaf++;
                return next_merged++;
            };
            std::size_t a = take(), b = take();
            weight[node] = weight[a] + weight[b];
            parent[a] = parent[b] = std::uint32_t(node);
        }
        depth[2 * n - 2] = 0;
        std::uint32_t deepest = 0;
        // A parent always has a higher index than its children, so walking down from the root
        // finds each parent's depth already set.
        for (std::size_t node = 2 * n - 2; node-- > 0;) {
            depth[node] = depth[parent[node]] + 1;
            if (node < n) deepest = std::max(deepest, depth[node]);
        }
        if (deepest <= std::uint32_t(max_length)) {
            for (std::size_t i = 0; i < n; ++i)
                lengths[std::size_t(used[i])] = std::uint8_t(depth[i]);
            return lengths;
        }
    }

    // Too deep: package-merge. Each row merges the leaves with pairs of the row before; the 2n - 2
    // lightest items of the last row hold every leaf as often as its code is long.
    struct Item {
        std::uint64_t weight;
        int leaf;        // symbol, or -1 for a package
        int left, right; // the package's two items
    };
    std::vector<Item> items;
    items.reserve(used.size() * std::size_t(2 * max_length + 2));
    std::vector<int> leaves;
    for (int s : used) {
        leaves.push_back(int(items.size()));
        items.push_back({frequencies[std::size_t(s)], s, -1, -1});
    }
    std::vector<int> row = leaves;
    for (int level = 1; level < max_length; ++level) {
        std::vector<int> packages;
        // An odd item at the end of the row is left out.
        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
            packages.push_back(int(items.size()));
            items.push_back(
                {items[std::size_t(row[i])].weight + items[std::size_t(row[i + 1])].weight, -1,
                 row[i], row[i + 1]});
        }
        std::vector<int> merged;
        merged.reserve(leaves.size() + packages.size());
        std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
                   std::back_inserter(merged), [&](int a, int b) {
                       return items[std::size_t(a)].weight < items[std::size_t(b)].weight;
                   });
        row = std::move(merged);
    }
    // The row is this long only if the used symbols number at most 2^max_length. For 1, 1, 2, 3
    // with limit 2, the last row is 1, 1, 2, 2, 3, 5; all six items are taken, and every length
    // becomes 2.
    std::vector<int> stack(row.begin(), row.begin() + std::ptrdiff_t(2 * used.size() - 2));
    while (!stack.empty()) {
        const Item& item = items[std::size_t(stack.back())];
        stack.pop_back();
        if (item.leaf >= 0) {
            ++lengths[std::size_t(item.leaf)];
        } else {
            stack.push_back(item.left);
            stack.push_back(item.right);
        }
    }
    return lengths;
}

std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
    std::uint32_t count[18] = {};
    for (std::uint8_t length : lengths) ++count[length];
    // Unused symbols must not shift the first code of length 1.
    count[0] = 0;
    std::uint32_t next[18] = {};
    // Lengths 2, 1, 3, 3 start at 0, 2 and 6 for one, two and three bits, giving codes 10, 0, 110,
    // 111. The last round writes next[17], hence 18 entries.
    for (int length = 1; length <= 16; ++length)
        next[length + 1] = (next[length] + count[length]) << 1;
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = std::uint16_t(next[lengths[s]]++);
    return codes;
}

} // namespace compress
