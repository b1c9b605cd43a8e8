// The stream's bits, most significant first within each byte, as the -lh5- decoder reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace compress {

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
    std::size_t bits() const { return (taken_ + out_.size()) * 8 + std::size_t(bits_); }
    // The whole bytes written so far, handed on and let go of; the bits of a byte not yet full
    // stay.
    std::vector<std::uint8_t> take_bytes() {
        taken_ += out_.size();
        std::vector<std::uint8_t> bytes = std::move(out_);
        out_.clear();
        return bytes;
    }
    std::vector<std::uint8_t> finish() {
        if (bits_ > 0) out_.push_back(std::uint8_t(accumulator_ << (8 - bits_)));
        bits_ = 0;
        return std::move(out_);
    }

private:
    std::vector<std::uint8_t> out_;
    std::size_t taken_ = 0;
    std::uint64_t accumulator_ = 0;
    int bits_ = 0;
};

} // namespace compress
