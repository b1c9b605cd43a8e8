// The terminal key decoder on arbitrary bytes and waits, reading bytes as they are and as UTF-8:
// the first byte is the erase character, then each pair is a byte from the terminal and whether
// the wait after it ran out. Whatever comes, each step gives at most one key, an extended key is
// 0 and a scan code, and a wait that runs out leaves nothing held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/posix/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto check = [](const DecodedKey& key) {
        if (key.count < 0 || key.count > 2) std::abort();
        if (key.count == 2 && key.codes[0] != 0) std::abort();
    };
    for (int utf8 = 0; utf8 < 2; ++utf8) {
        KeyDecoder decoder;
        key_decoder_start(&decoder, data[0], utf8 != 0);
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            check(key_decoder_feed(&decoder, data[i]));
            if ((data[i + 1] & 1) != 0 && key_decoder_needs_more(decoder)) {
                check(key_decoder_wait_over(&decoder));
                if (key_decoder_needs_more(decoder)) std::abort();
            }
        }
    }
    return 0;
}
