#include "compress/block_split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace compress {

namespace {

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

ChunkCounts counts_of(const Token* tokens, std::size_t count) {
    std::uint32_t litlen[litlen_symbols] = {}, position[position_symbols] = {};
    for (std::size_t i = 0; i < count; ++i) {
        ++litlen[tokens[i].symbol];
        if (tokens[i].symbol >= 256) ++position[std::size_t(position_of(tokens[i].distance))];
    }
    ChunkCounts counts;
    for (int sym = 0; sym < litlen_symbols; ++sym)
        if (litlen[sym] != 0) counts.litlen.push_back({std::uint16_t(sym), litlen[sym]});
    for (int sym = 0; sym < position_symbols; ++sym)
        if (position[sym] != 0) counts.position.push_back({std::uint16_t(sym), position[sym]});
    return counts;
}

} // namespace

std::vector<std::size_t> block_ends(const std::vector<Token>& tokens, std::size_t chunk_tokens,
                                    double header_weight) {
    const std::size_t max_chunks_per_block = max_block_symbols / chunk_tokens;
    std::size_t chunks = (tokens.size() + chunk_tokens - 1) / chunk_tokens;
    std::vector<ChunkCounts> chunk_counts(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t end = std::min(tokens.size(), (c + 1) * chunk_tokens);
        chunk_counts[c] = counts_of(tokens.data() + c * chunk_tokens, end - c * chunk_tokens);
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

namespace {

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

} // namespace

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

StreamedBlockEnds::StreamedBlockEnds(std::size_t chunk_tokens, std::size_t most_held_chunks,
                                     double header_weight)
    : chunk_tokens_(chunk_tokens),
      most_held_chunks_(std::max(most_held_chunks, max_block_symbols / chunk_tokens)),
      header_weight_(header_weight), max_chunks_per_block_(max_block_symbols / chunk_tokens) {
    cost_.push_back(0);
    start_.push_back(0);
}

// The next chunk's node, by the same sums in the same order as block_ends makes them.
void StreamedBlockEnds::add_node(const ChunkCounts& counts) {
    counts_.push_back(counts);
    if (counts_.size() > max_chunks_per_block_) counts_.pop_front();
    std::size_t end = ++nodes_;
    cost_.push_back(-1);
    start_.push_back(0);
    BlockEstimate block(header_weight_);
    block.clear();
    for (std::size_t first = end; first-- > floor_ && end - first <= max_chunks_per_block_;) {
        block.add(counts_[counts_.size() - (end - first)]);
        double total = cost(first) + block.bits();
        if (cost(end) < 0 || total < cost(end)) {
            cost(end) = total;
            start(end) = first;
        }
    }
}

void StreamedBlockEnds::add(const Token* tokens, std::size_t count, const BlockSink& sink) {
    held_.insert(held_.end(), tokens, tokens + count);
    std::size_t complete = (settled_ + held_.size() / chunk_tokens_);
    bool added = false;
    while (nodes_ < complete) {
        std::size_t at = (nodes_ - settled_) * chunk_tokens_;
        add_node(counts_of(held_.data() + at, chunk_tokens_));
        added = true;
    }
    if (added) settle_what_agrees(sink);
}

void StreamedBlockEnds::finish(const BlockSink& sink) {
    std::size_t at = (nodes_ - settled_) * chunk_tokens_;
    if (held_.size() > at) add_node(counts_of(held_.data() + at, held_.size() - at));
    settle(nodes_, sink);
}

// Every choice from here on ends its last-but-one block within the last block's reach, so
// where all of their choices meet, the whole choice does.
void StreamedBlockEnds::settle_what_agrees(const BlockSink& sink) {
    std::vector<std::size_t> heads;
    for (std::size_t node = nodes_;
         node >= std::max(settled_, nodes_ - std::min(nodes_, max_chunks_per_block_ - 1)); --node) {
        heads.push_back(node);
        if (node == 0) break;
    }
    // Each step moves the furthest head back along its choice; heads met become one.
    while (heads.size() > 1 && heads.front() > settled_) {
        std::size_t back = start(heads.front());
        heads.erase(heads.begin());
        auto place = std::lower_bound(heads.begin(), heads.end(), back, std::greater<>());
        if (place == heads.end() || *place != back) heads.insert(place, back);
    }
    std::size_t met = heads.front();
    if (heads.size() == 1 && met > settled_) settle(met, sink);
    if (nodes_ - settled_ <= most_held_chunks_) return;
    // Nothing settles: the best choice so far is taken up to its last block, and the nodes
    // after that are chosen again with no block before it.
    std::size_t cut = start(nodes_);
    settle(cut, sink);
    floor_ = cut;
    std::deque<ChunkCounts> later(counts_.end() - std::ptrdiff_t(nodes_ - cut), counts_.end());
    counts_.resize(counts_.size() - later.size());
    cost_.resize(cut - first_node_ + 1);
    start_.resize(cut - first_node_ + 1);
    nodes_ = cut;
    for (const ChunkCounts& counts : later) add_node(counts);
}

// The blocks from settled_ up to `node`, which the whole choice passes through, handed on.
void StreamedBlockEnds::settle(std::size_t node, const BlockSink& sink) {
    std::vector<std::size_t> ends;
    for (std::size_t at = node; at > settled_; at = start(at)) ends.push_back(at);
    std::size_t from = 0;
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        std::size_t to = std::min((*end - settled_) * chunk_tokens_, held_.size());
        sink(held_.data() + from, to - from);
        from = to;
    }
    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(from));
    settled_ = node;
    // Costs and counts stay for the nodes a later block can begin at.
    std::size_t keep_from = std::min(settled_, nodes_ - std::min(nodes_, max_chunks_per_block_));
    while (first_node_ < keep_from) {
        cost_.pop_front();
        start_.pop_front();
        ++first_node_;
    }
}

} // namespace compress
