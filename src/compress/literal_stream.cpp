#include "compress/literal_stream.h"

#include <algorithm>

#include "lh5/crc16.h"

namespace compress {

namespace {

class Bits {
public:
    void put(std::uint32_t value, int width) {
        for (int bit = width - 1; bit >= 0; --bit) {
            if (count_ % 8 == 0) out_.push_back(0);
            if ((value >> bit) & 1) out_.back() |= std::uint8_t(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
    std::size_t count_ = 0;
};

} // namespace

std::vector<std::uint8_t> literal_stream(const std::vector<std::uint8_t>& data) {
    Bits bits;
    for (std::size_t done = 0; done < data.size();) {
        std::size_t n = data.size() - done < 65535 ? data.size() - done : 65535;
        bits.put(std::uint32_t(n), 16); // symbol count
        // Code-length set: the single symbol 10 (length 8), so every length costs no bits.
        bits.put(0, 5);
        bits.put(10, 5);
        // Literal/length set: 256 lengths of 8, the rest 0: byte b has the 8-bit code b.
        bits.put(256, 9);
        // Position set: the single symbol 0 (no match is ever coded).
        bits.put(0, 4);
        bits.put(0, 4);
        for (std::size_t i = 0; i < n; ++i) bits.put(data[done + i], 8);
        done += n;
    }
    return bits.take();
}

std::uint16_t crc16(const std::vector<std::uint8_t>& data) {
    static const Crc16Tables tables = [] {
        Crc16Tables filled;
        crc16_fill_tables(&filled);
        return filled;
    }();
    // In pieces that a u32 count holds, whatever the data's size.
    constexpr std::size_t piece = std::size_t(1) << 30;
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < data.size(); at += piece)
        crc = crc16_update(&tables, crc, data.data() + at,
                           std::uint32_t(std::min(piece, data.size() - at)));
    return crc;
}

} // namespace compress
