#include "compress/literal_stream.h"

#include <array>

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
    // Slicing by eight: t[k][i] is the CRC of byte i followed by k zero bytes, so eight bytes
    // fold in from independent lookups.
    static const std::vector<std::array<std::uint16_t, 256>> t = [] {
        std::vector<std::array<std::uint16_t, 256>> tables(8);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint16_t x = std::uint16_t(i);
            for (int step = 0; step < 8; ++step)
                x = (x & 1) ? std::uint16_t((x >> 1) ^ 0xA001) : std::uint16_t(x >> 1);
            tables[0][i] = x;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                tables[std::size_t(k)][i] =
                    std::uint16_t(tables[0][tables[std::size_t(k - 1)][i] & 0xFF] ^
                                  (tables[std::size_t(k - 1)][i] >> 8));
        return tables;
    }();
    std::uint16_t crc = 0;
    std::size_t i = 0;
    const std::uint8_t* b = data.data();
    for (; i + 8 <= data.size(); i += 8) {
        std::uint32_t low = crc ^ (std::uint32_t(b[i]) | std::uint32_t(b[i + 1]) << 8);
        crc = std::uint16_t(t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][b[i + 2]] ^ t[4][b[i + 3]] ^
                            t[3][b[i + 4]] ^ t[2][b[i + 5]] ^ t[1][b[i + 6]] ^ t[0][b[i + 7]]);
    }
    for (; i < data.size(); ++i) crc = std::uint16_t(t[0][(crc ^ b[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

} // namespace compress
