// Cuts a stripped installer stub down to what the loader maps: the section headers and the
// sections no segment holds (.comment, the section names) lie after the last segment's bytes, and
// nothing reads them at run time. Runs on the build machine.
//   trim_stub IN OUT  (IN and OUT may be the same file)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/posix/elf_bytes.h"

namespace {

// Where the fields lie in the ELF header and a program header, and how wide they are, for each
// class: 64-bit (x86-64, aarch64) and 32-bit (i386) stubs.
struct ElfLayout {
    std::size_t header_size, word, phoff_at, shoff_at, phentsize_at, phnum_at, shentsize_at,
        shnum_at, shstrndx_at, p_offset_at, p_filesz_at, program_header_size;
};
constexpr ElfLayout elf64{64, 8, 0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C, 0x3E, 8, 32, 56};
constexpr ElfLayout elf32{52, 4, 0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30, 0x32, 4, 16, 32};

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
    // Little-endian ELF, as the stubs are built for.
    if (file.size() < elf32.header_size || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' ||
        file[3] != 'F' || (file[4] != 1 && file[4] != 2) || file[5] != 1 ||
        file.size() < (file[4] == 2 ? elf64 : elf32).header_size) {
        std::fprintf(stderr, "trim_stub: %s is no little-endian ELF file\n", argv[1]);
        return 1;
    }
    const ElfLayout& elf = file[4] == 2 ? elf64 : elf32;
    const int word = int(elf.word);
    const std::size_t program_header_size = elf.program_header_size;
    const std::uint64_t phoff = read_le(file, elf.phoff_at, word);
    const std::uint64_t phnum = read_le(file, elf.phnum_at, 2);
    const std::uint64_t shoff = read_le(file, elf.shoff_at, word);
    if (read_le(file, elf.phentsize_at, 2) != program_header_size || phnum == 0 ||
        phoff > file.size() || (file.size() - phoff) / program_header_size < phnum) {
        std::fprintf(stderr, "trim_stub: %s has no readable program headers\n", argv[1]);
        return 1;
    }
    std::uint64_t end = phoff + phnum * program_header_size;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t at = std::size_t(phoff + i * program_header_size);
        const std::uint64_t offset = read_le(file, at + elf.p_offset_at, word);
        const std::uint64_t size = read_le(file, at + elf.p_filesz_at, word);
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
    put_le(file, elf.shoff_at, word, 0);
    put_le(file, elf.shentsize_at, 2, 0);
    put_le(file, elf.shnum_at, 2, 0);
    put_le(file, elf.shstrndx_at, 2, 0);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "trim_stub: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
