#include "pack/lzh_reader.h"

#include <algorithm>
#include <ctime>

#include "pack/names.h"

namespace pack {

namespace {

// Header sizes. Levels 0 and 1 count their base header in one byte and level 2 its whole
// header in 16 bits: those fields bound them. A level-1 header's extended headers have no size
// field of their own but are counted in the member's compressed size, which the archive bounds.
// Level 3 counts in 32 bits: lhasa reads a level-3 header of up to 1 MiB and stops at a larger
// one, so that is where a header stops being one.
constexpr std::size_t largest_level3_header = std::size_t(1) << 20;
// A name is shown whole in a message up to this length, its beginning beyond it.
constexpr std::size_t longest_shown_name = 120;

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

// The member as a message names it: its path as far as the header was read, printable and
// not overlong, or its place in the archive while no name is known.
std::string member_called(const LzhMember& member, std::size_t index) {
    if (member.name.empty()) return "member " + std::to_string(index + 1);
    std::string name = member.name;
    std::replace(name.begin(), name.end(), '\xFF', '/');
    if (name.size() > longest_shown_name) name = name.substr(0, longest_shown_name) + "...";
    return printable(name);
}

enum class Chain { read, outside_archive, past_limit, link_too_short };

// What is wrong with a chain that was not read, after "the extended headers of NAME".
std::string chain_fault(Chain chain, const std::string& limit) {
    if (chain == Chain::outside_archive) return " run outside the archive";
    if (chain == Chain::link_too_short) return " hold one too short for its own size field";
    return " run past " + limit;
}

// Extended headers of levels 1 to 3: a chain of (type, data, size of the next), the first size
// in the base header, a size of 0 ending it. The chain must end by `limit`. Each link is at
// least its type and size field long, so the walk ends within limit / 3 links; nothing is
// allocated beyond the name and directory it copies out of the archive.
Chain read_extended(const Cursor& in, std::size_t at, std::uint32_t first_size, int size_width,
                    std::size_t limit, LzhMember& member, std::size_t* end) {
    std::string directory;
    std::uint32_t size = first_size;
    while (size != 0) {
        if (size < std::uint32_t(1 + size_width)) return Chain::link_too_short;
        if (!in.has(at, size)) return Chain::outside_archive;
        std::uint32_t type = in.u8(at);
        std::size_t data = at + 1;
        std::size_t data_size = size - 1 - std::size_t(size_width);
        // Of repeated name or directory headers the last one counts, as lhasa has it. A name
        // that runs past the limit still names the member in the message.
        if (type == 0x01)
            member.name.assign(in.bytes.begin() + std::ptrdiff_t(data),
                               in.bytes.begin() + std::ptrdiff_t(data + data_size));
        if (at + size > limit) return Chain::past_limit;
        if (type == 0x50 && data_size >= 2) member.unix_mode = std::uint16_t(in.u16(data));
        if (type == 0x54 && data_size >= 4) member.unix_time = in.u32(data);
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
    return Chain::read;
}

// A byte 0 where a header would begin is the archive's end mark, unless it is the low byte of
// a level-2 header's size (256, 512, ...), which the level byte and the method's dashes tell.
bool end_mark_at(const Cursor& in, std::size_t at) {
    if (in.u8(at) != 0) return false;
    return !(in.has(at, 22) && in.u8(at + 20) == 2 && in.u8(at + 2) == '-' && in.u8(at + 6) == '-');
}

} // namespace

LzhArchive read_lzh(const Bytes& archive) {
    LzhArchive result;
    Cursor in{archive};
    std::size_t at = 0;
    for (std::size_t index = 0;; ++index) {
        if (!in.has(at, 1) || end_mark_at(in, at)) break; // the file's end, or the end mark
        LzhMember member;
        if (!in.has(at, 22)) {
            result.error = "the header of " + member_called(member, index) + " is cut short";
            break;
        }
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
                result.error = "the header of " + member_called(member, index) + " is cut short";
                break;
            }
            member.name.assign(archive.begin() + std::ptrdiff_t(at + 22),
                               archive.begin() + std::ptrdiff_t(at + 22 + name_length));
            member.crc = std::uint16_t(in.u16(at + 22 + name_length));
            member.dos_time = in.u32(at + 15); // time in the low half, date in the high
            data = at + header_size;
            if (member.level == 1) {
                // The compressed size counts the extended headers too: they end within it.
                if (header_size < 22 + name_length + 5) {
                    result.error =
                        "the header of " + member_called(member, index) + " is cut short";
                    break;
                }
                std::size_t end = 0;
                Chain chain = read_extended(in, data, in.u16(at + header_size - 2), 2,
                                            data + member.compressed_size, member, &end);
                if (chain != Chain::read) {
                    result.error = "the extended headers of " + member_called(member, index) +
                                   chain_fault(chain, "the member's compressed size");
                    break;
                }
                member.compressed_size -= std::uint32_t(end - data);
                data = end;
            }
        } else if (member.level == 2 || member.level == 3) {
            const bool wide = member.level == 3;
            const std::size_t fixed = wide ? 32 : 26;
            if (!in.has(at, fixed)) {
                result.error = "the header of " + member_called(member, index) + " is cut short";
                break;
            }
            const std::size_t total = wide ? in.u32(at + 24) : in.u16(at);
            if (total < fixed || !in.has(at, total)) {
                result.error = "the header of " + member_called(member, index) + " is cut short";
                break;
            }
            member.crc = std::uint16_t(in.u16(at + 21));
            member.dos_time = dos_time_of(in.u32(at + 15));
            member.unix_time = in.u32(at + 15);
            // The OS-9/68K port declares its level-2 headers 2 bytes short: its extended
            // headers may run on that far, and the data begins behind them.
            const bool os9 = !wide && in.u8(at + 23) == 'K';
            const std::size_t limit = std::min(at + total + (os9 ? 2 : 0), archive.size());
            std::size_t end = 0;
            std::uint32_t first = wide ? in.u32(at + 28) : in.u16(at + 24);
            Chain chain = read_extended(in, at + fixed, first, wide ? 4 : 2, limit, member, &end);
            if (chain != Chain::read) {
                result.error =
                    "the extended headers of " + member_called(member, index) +
                    chain_fault(chain, "the header's size of " + std::to_string(total) + " bytes");
                break;
            }
            if (wide && total > largest_level3_header) {
                result.error = "the header of " + member_called(member, index) + " is " +
                               std::to_string(total) +
                               " bytes; LHA tools read level-3 headers of at most 1 MiB";
                break;
            }
            data = std::max(at + total, end);
        } else {
            result.error = "the header of " + member_called(member, index) +
                           " has the unknown level " + std::to_string(member.level);
            break;
        }
        if (!in.has(data, member.compressed_size)) {
            result.error = "the data of " + member_called(member, index) + " is cut short";
            break;
        }
        member.data_offset = data;
        at = data + member.compressed_size;
        result.members.push_back(member);
    }
    return result;
}

} // namespace pack
