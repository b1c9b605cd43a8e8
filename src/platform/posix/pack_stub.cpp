// Packs a stripped installer stub for its unpacker (stub_unpacker.cpp): the bytes its segments
// load, from the lowest address to the end of the last one's file bytes, as one stream
// (packed_stub.h) behind a header that says where they go. Unpacked again here before it is
// written, so that a stub the unpacker could not restore never leaves the build. Runs on the
// build machine.
//   pack_stub IN OUT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/elf_bytes.h"
#include "platform/posix/packed_stub.h"

namespace {

struct Segment {
    std::uint64_t offset, vaddr, filesz, memsz;
    std::uint32_t flags;
};

int refuse(const char* what) {
    std::fprintf(stderr, "pack_stub: %s\n", what);
    return 1;
}

void put_count(std::vector<unsigned char>& out, std::size_t count) {
    if (count < 15) return;
    for (count -= 15; count >= 255; count -= 255) out.push_back(255);
    out.push_back((unsigned char)count);
}

// The bytes a count of the token's four bits takes beyond them.
std::size_t count_bytes(std::size_t count) {
    return count < 15 ? 0 : 1 + (count - 15) / 255;
}

// The stream of `data` with the fewest bytes the format allows, near enough: the longest match
// at each place (any distance costs the same two bytes), then the cheapest way from each place
// to the end, a literal or a match of any length up to the longest, from the end backwards.
std::vector<unsigned char> pack(const std::vector<unsigned char>& data) {
    const std::size_t n = data.size();
    // Matches of up to 1,024 bytes, the first such ends the search: a run of zeros (the padding
    // between segments can be 64 KiB on ARM) packs as fast as the rest.
    constexpr std::size_t window = 65535, most_tries = 1024, longest_match = 1024;
    std::vector<std::size_t> longest(n, 0), distance(n, 0);
    std::vector<long> head(1 << 16, -1), previous(n, -1);
    for (std::size_t i = 0; i + packed_shortest_match <= n; ++i) {
        const unsigned hash = (unsigned(data[i]) | unsigned(data[i + 1]) << 8 |
                               unsigned(data[i + 2]) << 16 | unsigned(data[i + 3]) << 24) *
                                  2654435761u >>
                              16;
        std::size_t tries = 0;
        for (long j = head[hash]; j >= 0 && i - std::size_t(j) <= window && tries < most_tries;
             j = previous[std::size_t(j)], ++tries) {
            std::size_t length = 0;
            while (i + length < n && length < longest_match &&
                   data[std::size_t(j) + length] == data[i + length])
                ++length;
            if (length > longest[i]) {
                longest[i] = length;
                distance[i] = i - std::size_t(j);
            }
            if (length == longest_match) break;
        }
        previous[i] = head[hash];
        head[hash] = long(i);
    }
    std::vector<std::size_t> cost(n + 1), taken(n + 1, 0); // taken: the match's length, 0 a literal
    cost[n] = 1;                                           // the last literals' token
    for (std::size_t i = n; i-- > 0;) {
        cost[i] = cost[i + 1] + 1;
        if (longest[i] < packed_shortest_match) continue;
        auto consider = [&](std::size_t length) {
            std::size_t c = 3 + count_bytes(length - packed_shortest_match) + cost[i + length];
            if (c < cost[i]) {
                cost[i] = c;
                taken[i] = length;
            }
        };
        for (std::size_t length = packed_shortest_match; length <= longest[i] && length <= 64;
             ++length)
            consider(length);
        consider(longest[i]);
    }
    std::vector<unsigned char> out;
    std::size_t literals_from = 0;
    for (std::size_t i = 0; i <= n;) {
        if (i < n && taken[i] == 0) {
            ++i;
            continue;
        }
        const std::size_t literals = i - literals_from;
        if (i == n && literals == 0) break; // the stream ends with its last match
        const std::size_t length = i < n ? taken[i] - packed_shortest_match : 0;
        out.push_back(
            (unsigned char)((literals < 15 ? literals : 15) << 4 | (length < 15 ? length : 15)));
        put_count(out, literals);
        out.insert(out.end(), data.begin() + std::ptrdiff_t(literals_from),
                   data.begin() + std::ptrdiff_t(i));
        if (i == n) break;
        out.push_back((unsigned char)(distance[i] & 0xFF));
        out.push_back((unsigned char)(distance[i] >> 8));
        put_count(out, length);
        i += taken[i];
        literals_from = i;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_stub IN OUT\n");
        return 2;
    }
    std::vector<unsigned char> file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.eof() && in.fail()) return refuse("cannot read the stub");
    }
    // A static executable of either class, little-endian: the classes differ only in where the
    // header's and the program headers' fields lie.
    if (file.size() < 52 ||
        std::string(file.begin(), file.begin() + 4) != "\x7f"
                                                       "ELF" ||
        file[5] != 1 || read_le(file, 16, 2) != 2)
        return refuse("not a little-endian static executable");
    const bool wide = file[4] == 2;
    if (!wide && file[4] != 1) return refuse("not a 32-bit or 64-bit ELF file");
    const std::uint64_t entry = wide ? read_le(file, 24, 8) : read_le(file, 24, 4);
    const std::uint64_t phoff = wide ? read_le(file, 32, 8) : read_le(file, 28, 4);
    const std::uint64_t phentsize = read_le(file, wide ? 54 : 42, 2);
    const std::uint64_t phnum = read_le(file, wide ? 56 : 44, 2);
    if (phentsize != (wide ? 56u : 32u) || phoff + phnum * phentsize > file.size())
        return refuse("program headers out of place");
    std::vector<Segment> segments;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        std::size_t at = std::size_t(phoff + i * phentsize);
        if (read_le(file, at, 4) == 3 /* PT_INTERP */) return refuse("not a static executable");
        if (read_le(file, at, 4) != 1 /* PT_LOAD */) continue;
        Segment s = wide ? Segment{read_le(file, at + 8, 8), read_le(file, at + 16, 8),
                                   read_le(file, at + 32, 8), read_le(file, at + 40, 8),
                                   std::uint32_t(read_le(file, at + 4, 4))}
                         : Segment{read_le(file, at + 4, 4), read_le(file, at + 8, 4),
                                   read_le(file, at + 16, 4), read_le(file, at + 20, 4),
                                   std::uint32_t(read_le(file, at + 24, 4))};
        if (s.offset + s.filesz > file.size() || s.filesz > s.memsz)
            return refuse("a segment runs past the file");
        if (!segments.empty() && s.vaddr < segments.back().vaddr + segments.back().memsz)
            return refuse("segments out of order");
        segments.push_back(s);
    }
    if (segments.empty() || segments.size() > packed_most_segments)
        return refuse("not one to four loaded segments");
    // The image: every segment's file bytes at its place, zeros between and after them.
    const std::uint64_t low = segments.front().vaddr;
    std::uint64_t high = 0;
    for (const Segment& s : segments) high = s.vaddr + s.filesz > high ? s.vaddr + s.filesz : high;
    if (high - low > (1u << 24)) return refuse("the image is too large");
    std::vector<unsigned char> image(std::size_t(high - low), 0);
    for (const Segment& s : segments)
        std::copy(file.begin() + std::ptrdiff_t(s.offset),
                  file.begin() + std::ptrdiff_t(s.offset + s.filesz),
                  image.begin() + std::ptrdiff_t(s.vaddr - low));
    // x86-64 and i386 (EM_X86_64, EM_386): their calls filtered.
    const std::uint64_t machine = read_le(file, 18, 2);
    const unsigned filter = machine == 62 || machine == 3 ? packed_x86_calls : 0;
    std::vector<unsigned char> filtered = image;
    if (filter == packed_x86_calls) packed_filter_x86_calls(filtered.data(), filtered.size(), true);
    std::vector<unsigned char> packed = pack(filtered);
    std::vector<unsigned char> again(image.size());
    bool unpacked = packed_unpack(packed.data(), packed.size(), again.data(), again.size());
    if (filter == packed_x86_calls) packed_filter_x86_calls(again.data(), again.size(), false);
    if (!unpacked || again != image) return refuse("the packed image does not unpack to the stub");

    std::vector<unsigned char> out(packed_header_size + packed_segment_size * segments.size());
    for (int i = 0; i < 4; ++i) out[std::size_t(i)] = (unsigned char)packed_magic[i];
    put_le(out, 16, 2, segments.size());
    put_le(out, 18, 2, filter);
    put_le(out, 20, 4, image.size());
    put_le(out, 24, 8, entry);
    put_le(out, 32, 8, low);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::size_t at = packed_header_size + packed_segment_size * i;
        put_le(out, at, 8, segments[i].vaddr);
        put_le(out, at + 8, 8, segments[i].memsz);
        put_le(out, at + 16, 4, segments[i].flags);
    }
    out.insert(out.end(), packed.begin(), packed.end());
    put_le(out, 8, 8,
           packed_checksum(out.data() + packed_checked_from, out.size() - packed_checked_from));
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    output.close();
    if (!output) {
        std::remove(argv[2]);
        return refuse("cannot write the packed stub");
    }
    return 0;
}
