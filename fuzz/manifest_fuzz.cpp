// The manifest loader on arbitrary text: it loads or reports a ManifestError, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pack/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once, on the first input, and every later input uses the same folder. The a.txt gives a
    // manifest that names it a real file to find.
    static std::string path = [] {
        char dir[] = "/tmp/vantrel-manifest-fuzz-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        std::string file = std::string(dir) + "/setup.toml";
        std::FILE* a = std::fopen((std::string(dir) + "/a.txt").c_str(), "w");
        std::fputs("some file", a);
        std::fclose(a);
        return file;
    }();
    // Opening with "wb" empties the file, so no tail of a longer input stays behind; closing it
    // puts the bytes there before the loader reads them.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    // Any other exception passes through and stops the fuzzer.
    try {
        pack::Manifest manifest = pack::load_manifest(path);
        (void)manifest;
    } catch (const pack::ManifestError&) {
    }
    return 0;
}
