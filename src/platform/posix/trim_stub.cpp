// Cuts a stripped installer stub down to what the loader maps: the section headers and the
// sections no segment holds (.comment, the section names) lie after the last segment's bytes, and
// nothing reads them at run time. Runs on the build machine.
//   trim_stub IN OUT  (IN and OUT may be the same file)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::uint64_t read_le(const std::vector<unsigned char>& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + std::size_t(i)];
    return value;
}

void put_le(std::vector<unsigned char>& bytes, std::size_t at, int size, std::uint64_t value) {
    for (int i = 0; i < size; ++i) bytes[at + std::size_t(i)] = (unsigned char)(value >> 8 * i);
}

// Offsets in the 64-bit ELF header and in a program header.
constexpr std::size_t header_size = 64;
constexpr std::size_t phoff_at = 0x20, shoff_at = 0x28, phentsize_at = 0x36, phnum_at = 0x38,
                      shentsize_at = 0x3A, shnum_at = 0x3C, shstrndx_at = 0x3E;
constexpr std::size_t p_offset_at = 8, p_filesz_at = 32, program_header_size = 56;

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trim_stub IN OUT\n");
        return 2;
    }
    std::vector<unsigned char> file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "trim_stub: cannot read %s\n", argv[1]);
            return 1;
        }
    }
    // Little-endian 64-bit ELF, as the stub is built for.
    if (file.size() < header_size || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' ||
        file[3] != 'F' || file[4] != 2 || file[5] != 1) {
        std::fprintf(stderr, "trim_stub: %s is no 64-bit little-endian ELF file\n", argv[1]);
        return 1;
    }
    const std::uint64_t phoff = read_le(file, phoff_at, 8);
    const std::uint64_t phnum = read_le(file, phnum_at, 2);
    const std::uint64_t shoff = read_le(file, shoff_at, 8);
    if (read_le(file, phentsize_at, 2) != program_header_size || phnum == 0 ||
        phoff > file.size() || (file.size() - phoff) / program_header_size < phnum) {
        std::fprintf(stderr, "trim_stub: %s has no readable program headers\n", argv[1]);
        return 1;
    }
    std::uint64_t end = phoff + phnum * program_header_size;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t at = std::size_t(phoff + i * program_header_size);
        const std::uint64_t offset = read_le(file, at + p_offset_at, 8);
        const std::uint64_t size = read_le(file, at + p_filesz_at, 8);
        if (offset > file.size() || size > file.size() - offset) {
            std::fprintf(stderr, "trim_stub: a segment of %s runs past its end\n", argv[1]);
            return 1;
        }
        if (offset + size > end) end = offset + size;
    }
    // A section table inside the mapped bytes would be a layout this tool does not know.
    if (shoff != 0 && shoff < end) {
        std::fprintf(stderr, "trim_stub: the section headers of %s lie inside its segments\n",
                     argv[1]);
        return 1;
    }
    file.resize(std::size_t(end));
    put_le(file, shoff_at, 8, 0);
    put_le(file, shentsize_at, 2, 0);
    put_le(file, shnum_at, 2, 0);
    put_le(file, shstrndx_at, 2, 0);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "trim_stub: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
