// The LZH archive reader on arbitrary bytes: every member it reports lies inside the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pack/lzh_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pack::Bytes archive(data, data + size);
    pack::LzhArchive listing = pack::read_lzh(archive);
    for (const pack::LzhMember& member : listing.members)
        if (member.data_offset > size || member.compressed_size > size - member.data_offset)
            std::abort();
    return 0;
}
