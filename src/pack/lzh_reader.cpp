#include "pack/lzh_reader.h"

#include <algorithm>
#include <ctime>

namespace pack {

namespace {

struct Cursor {
    const Bytes& bytes;
    bool has(std::size_t at, std::size_t count) const {
        return at <= bytes.size() && count <= bytes.size() - at;
    }
    std::uint32_t u8(std::size_t at) const { return bytes[at]; }
    std::uint32_t u16(std::size_t at) const { return bytes[at] | bytes[at + 1] << 8; }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
};

std::uint32_t dos_time_of(std::uint32_t unix_time) {
    std::time_t t = std::time_t(unix_time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) return 0;
    std::uint32_t date =
        std::uint32_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    std::uint32_t time = std::uint32_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

// Extended headers of levels 1 to 3: a chain of (size, type, data), each naming the size of
// the next. Returns false when the chain runs outside the archive or does not end.
bool read_extended(const Cursor& in, std::size_t at, std::uint32_t first_size, int size_width,
                   std::size_t limit, LzhMember& member, std::size_t* end) {
    std::string directory;
    std::uint32_t size = first_size;
    for (int count = 0; size != 0; ++count) {
        if (count > 1000 || size < std::uint32_t(1 + size_width) || !in.has(at, size) ||
            at + size > limit)
            return false;
        std::uint32_t type = in.u8(at);
        std::size_t data = at + 1;
        std::size_t data_size = size - 1 - std::size_t(size_width);
        if (type == 0x01)
            member.name.assign(in.bytes.begin() + std::ptrdiff_t(data),
                               in.bytes.begin() + std::ptrdiff_t(data + data_size));
        if (type == 0x50 && data_size >= 2) member.unix_mode = std::uint16_t(in.u16(data));
        if (type == 0x02)
            directory.assign(in.bytes.begin() + std::ptrdiff_t(data),
                             in.bytes.begin() + std::ptrdiff_t(data + data_size));
        std::size_t next = data + data_size;
        size = size_width == 2 ? in.u16(next) : in.u32(next);
        at = next + std::size_t(size_width);
    }
    if (!directory.empty()) {
        if (directory.back() != '\xFF' && directory.back() != '/') directory += '\xFF';
        member.name = directory + member.name;
    }
    *end = at;
    return true;
}

} // namespace

LzhArchive read_lzh(const Bytes& archive) {
    LzhArchive result;
    Cursor in{archive};
    std::size_t at = 0;
    while (true) {
        if (!in.has(at, 1) || archive[at] == 0) break; // the end mark, or the file's end
        if (!in.has(at, 22)) {
            result.error = "a member header is cut short";
            break;
        }
        LzhMember member;
        member.level = int(in.u8(at + 20));
        member.method.assign(archive.begin() + std::ptrdiff_t(at + 2),
                             archive.begin() + std::ptrdiff_t(at + 7));
        member.compressed_size = in.u32(at + 7);
        member.original_size = in.u32(at + 11);
        std::size_t data = 0;
        if (member.level == 0 || member.level == 1) {
            std::size_t header_size = in.u8(at) + 2u;
            std::size_t name_length = in.u8(at + 21);
            if (!in.has(at, header_size) || 22 + name_length + 2 > header_size) {
                result.error = "a member header is cut short";
                break;
            }
            member.name.assign(archive.begin() + std::ptrdiff_t(at + 22),
                               archive.begin() + std::ptrdiff_t(at + 22 + name_length));
            member.crc = std::uint16_t(in.u16(at + 22 + name_length));
            member.dos_time = in.u32(at + 15); // time in the low half, date in the high
            data = at + header_size;
            if (member.level == 1) {
                // The size field counts the extended headers too.
                std::size_t end = 0;
                if (header_size < 22 + name_length + 5 ||
                    !read_extended(in, data, in.u16(at + header_size - 2), 2, archive.size(),
                                   member, &end) ||
                    end - data > member.compressed_size) {
                    result.error = "an extended header runs outside the archive";
                    break;
                }
                member.compressed_size -= std::uint32_t(end - data);
                data = end;
            }
        } else if (member.level == 2 || member.level == 3) {
            bool wide = member.level == 3;
            std::size_t fixed = wide ? 32 : 26;
            std::size_t total = wide ? (in.has(at, 28) ? in.u32(at + 24) : 0) : in.u16(at);
            if (!in.has(at, fixed) || total < fixed || !in.has(at, total)) {
                result.error = "a member header is cut short";
                break;
            }
            member.crc = std::uint16_t(in.u16(at + 21));
            member.dos_time = dos_time_of(in.u32(at + 15));
            std::size_t end = 0;
            std::uint32_t first = wide ? in.u32(at + 28) : in.u16(at + 24);
            if (!read_extended(in, at + fixed, first, wide ? 4 : 2, archive.size(), member, &end)) {
                result.error = "an extended header runs outside the archive";
                break;
            }
            // The OS-9 port declares its level-2 headers 2 bytes short: where the extended
            // headers run on past the declared size, the data begins behind them.
            data = std::max(at + total, end);
        } else {
            result.error = "unknown header level " + std::to_string(member.level);
            break;
        }
        if (!in.has(data, member.compressed_size)) {
            result.error = "the data of " + member.name + " is cut short";
            break;
        }
        member.data_offset = data;
        at = data + member.compressed_size;
        result.members.push_back(member);
    }
    return result;
}

} // namespace pack
