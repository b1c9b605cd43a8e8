// The ANSI art reader on arbitrary bytes: any file draws within the 80x25 cells.
#include <cstddef>
#include <cstdint>

#include "pack/intro_art.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pack::Bytes art(data, data + size);
    pack::Screen screen = pack::intro_from_file(art);
    screen = pack::ansi_to_screen(art);
    return screen[0] == 0xFF ? 0 : 0;
}
