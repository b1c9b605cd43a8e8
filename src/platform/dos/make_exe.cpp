// Writes the DOS installer: an MZ header in front of the flat image that the linker made. The
// image needs no relocations; it starts at CS:IP = 0:0, with SS:SP at the top of the stack that
// follows its data, and asks DOS for exactly the memory that bss and stack take, so that the
// rest stays free for the run's own allocations.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::uint32_t read_u32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

void put_u16(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_exe IMAGE.BIN OUTPUT.EXE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), {});
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "make_exe: cannot read %s\n", argv[1]);
        return 1;
    }
    if (image.size() < 16 || image[4] != 'V' || image[5] != 'S' || image[6] != 'F' ||
        image[7] != 'X') {
        std::fprintf(stderr, "make_exe: %s does not start with the installer's entry\n", argv[1]);
        return 1;
    }
    const std::uint32_t image_end = read_u32(image, 8);
    const std::uint32_t stack_top = read_u32(image, 12);
    if (image.size() > image_end || stack_top <= image_end || stack_top > 0xFFFE) {
        std::fprintf(stderr, "make_exe: inconsistent layout (%zu bytes, end %u, stack %u)\n",
                     image.size(), image_end, stack_top);
        return 1;
    }
    image.resize(image_end, 0); // objcopy leaves out the alignment after the last data

    constexpr std::uint32_t header_size = 32;
    const std::uint32_t file_size = header_size + image_end;
    const std::uint32_t extra_paragraphs = (stack_top - image_end + 15) / 16;
    std::vector<unsigned char> exe(header_size, 0);
    exe[0] = 'M';
    exe[1] = 'Z';
    put_u16(exe, 2, file_size % 512);
    put_u16(exe, 4, (file_size + 511) / 512);
    put_u16(exe, 6, 0);                 // relocations
    put_u16(exe, 8, header_size / 16);  // header paragraphs
    put_u16(exe, 10, extra_paragraphs); // minimum allocation
    put_u16(exe, 12, extra_paragraphs); // maximum: the rest of memory stays with DOS
    put_u16(exe, 14, 0);                // SS, relative to the image
    put_u16(exe, 16, stack_top);        // SP
    put_u16(exe, 20, 0);                // IP
    put_u16(exe, 22, 0);                // CS
    put_u16(exe, 24, 0x1C);             // relocation table (empty)
    exe.insert(exe.end(), image.begin(), image.end());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_exe: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
