#include "pack/lzh_writer.h"

#include "compress/literal_stream.h"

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
        header.push_back(member.unix_mode ? 'U' : 'M');
        // Extended headers: the header's CRC-16 (readers such as jlha skip a level-2 header
        // without one), then the file name; a next size of 0 ends the chain.
        put16(header, 5);
        header.push_back(0x00);
        const std::size_t crc_at = header.size();
        put16(header, 0); // the header's CRC, over the whole header with this field 0
        put16(header, std::uint32_t(member.name.size() + 3));
        header.push_back(0x01);
        header.insert(header.end(), member.name.begin(), member.name.end());
        if (!member.directory.empty()) {
            // Levels end with 0xFF, the last one too.
            put16(header, std::uint32_t(member.directory.size() + 4));
            header.push_back(0x02);
            for (char c : member.directory)
                header.push_back(c == '\\' || c == '/' ? 0xFF : std::uint8_t(c));
            header.push_back(0xFF);
        }
        if (member.unix_mode) {
            put16(header, 5);
            header.push_back(0x50);
            put16(header, *member.unix_mode);
        }
        put16(header, 0);
        // A total size whose low byte is 0 would read as the archive's end mark: pad it.
        if ((header.size() & 0xFF) == 0) header.push_back(0);
        header[0] = std::uint8_t(header.size());
        header[1] = std::uint8_t(header.size() >> 8);
        // LHA keeps the same CRC-16 for headers as for files.
        const std::uint16_t crc = compress::crc16(header);
        header[crc_at] = std::uint8_t(crc);
        header[crc_at + 1] = std::uint8_t(crc >> 8);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), member.data.begin(), member.data.end());
    }
    out.push_back(0);
    return out;
}

} // namespace pack
