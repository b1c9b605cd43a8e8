#include "pack/lzh_writer.h"

namespace pack {

namespace {

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

Bytes write_lzh(const std::vector<LzhOutMember>& members) {
    Bytes out;
    for (const LzhOutMember& member : members) {
        Bytes header;
        put16(header, 0); // total header size, filled in below
        header.insert(header.end(), member.method.begin(), member.method.end());
        put32(header, std::uint32_t(member.data.size()));
        put32(header, member.original_size);
        put32(header, member.unix_time);
        header.push_back(0x20);
        header.push_back(2); // header level
        put16(header, member.crc);
        header.push_back('M'); // MS-DOS
        // One extended header: the file name. Then a next size of 0 ends the chain.
        put16(header, std::uint32_t(member.name.size() + 3));
        header.push_back(0x01);
        header.insert(header.end(), member.name.begin(), member.name.end());
        put16(header, 0);
        // A total size whose low byte is 0 would read as the archive's end mark: pad it.
        if ((header.size() & 0xFF) == 0) header.push_back(0);
        header[0] = std::uint8_t(header.size());
        header[1] = std::uint8_t(header.size() >> 8);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), member.data.begin(), member.data.end());
    }
    out.push_back(0);
    return out;
}

} // namespace pack
