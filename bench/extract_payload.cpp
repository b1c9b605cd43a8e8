// Benchmark helpers around our extraction:
//   extract_payload prepare ARCHIVE.lzh PAYLOAD   the first member's size prefix and raw stream
//   extract_payload run PAYLOAD DIR               extracts it to DIR/OUT.BIN (decode, CRC, write)
// The round trip is verified on every run: a CRC mismatch fails it.
#include <cstdio>
#include <cstring>
#include <string>

#include "decompress/extract.h"
#include "pack/lzh_reader.h"
#include "platform/posix/host.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "prepare") == 0) {
        pack::Bytes archive = read_file(argv[2]);
        pack::LzhArchive listing = pack::read_lzh(archive);
        if (!listing.error.empty() || listing.members.empty() ||
            listing.members[0].method != "-lh5-") {
            std::fprintf(stderr, "extract_payload: %s has no -lh5- member\n", argv[2]);
            return 1;
        }
        const pack::LzhMember& member = listing.members[0];
        // Ten bytes that the run needs from the record (size, compressed size, CRC), then the
        // stream as a payload holds it: its size prefix and the compressed bytes.
        pack::Bytes out;
        auto put32 = [&](std::uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
        };
        put32(member.original_size);
        put32(member.compressed_size);
        out.push_back(std::uint8_t(member.crc));
        out.push_back(std::uint8_t(member.crc >> 8));
        put32(member.original_size);
        out.insert(out.end(), archive.begin() + std::ptrdiff_t(member.data_offset),
                   archive.begin() + std::ptrdiff_t(member.data_offset + member.compressed_size));
        write_file(argv[3], out);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) {
        platform_reset_for_tests();
        if (!drive_map('C', argv[3])) return 1;
        PayloadStream stream{file_open_program(argv[2])};
        u8 head[10];
        if (stream.file == no_file || file_read(stream.file, head, 10) != 10) return 1;
        u32 size = u32(head[0]) | u32(head[1]) << 8 | u32(head[2]) << 16 | u32(head[3]) << 24;
        u32 compressed = u32(head[4]) | u32(head[5]) << 8 | u32(head[6]) << 16 | u32(head[7]) << 24;
        u16 crc = u16(head[8] | head[9] << 8);
        i16 result = extract_file(&stream, "C:\\OUT.BIN", compressed, size, crc, nullptr);
        file_close(stream.file);
        if (result != extract_ok) {
            std::fprintf(stderr, "extract_payload: result %d\n", result);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: extract_payload prepare ARCHIVE PAYLOAD | run PAYLOAD DIR\n");
    return 2;
}
