// Seeds for the decoder target: every -lh5- stream of the real archives, with its size in front.
#include <cstdio>
#include <dirent.h>
#include <string>

#include "pack/lzh_reader.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_decoder_seeds ARCHIVE_DIR OUTPUT_DIR\n");
        return 2;
    }
    DIR* dir = opendir(argv[1]);
    if (dir == nullptr) return 1;
    int written = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The length test comes first: for a shorter name, size() - 4 would wrap round to a huge
        // offset and substr would throw. The match is case-sensitive, so a name in .LZH is passed
        // over.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".lzh") continue;
        pack::Bytes archive = read_file(std::string(argv[1]) + "/" + name);
        for (const pack::LzhMember& member : pack::read_lzh(archive).members) {
            if (member.method != "-lh5-") continue;
            // Lowest byte first, as the target reads it: 4660 is 0x1234, stored as 34 12 00 00.
            // Below 16 MiB the fourth byte is 0, so the target's budget is exactly the stream's
            // length.
            pack::Bytes seed = {
                std::uint8_t(member.original_size), std::uint8_t(member.original_size >> 8),
                std::uint8_t(member.original_size >> 16), std::uint8_t(member.original_size >> 24)};
            seed.insert(seed.end(), archive.begin() + std::ptrdiff_t(member.data_offset),
                        archive.begin() +
                            std::ptrdiff_t(member.data_offset + member.compressed_size));
            write_file(std::string(argv[2]) + "/" + name + ".seed", seed);
            ++written;
        }
    }
    closedir(dir);
    std::printf("%d seeds\n", written);
    return 0;
}
