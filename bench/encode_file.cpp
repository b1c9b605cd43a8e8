// Benchmark helper: encodes one file as an -lh5- stream and reports its size and the time.
//   encode_file [--best] FILE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "compress/lh5_encoder.h"

int main(int argc, char** argv) {
    bool best = argc == 3 && std::strcmp(argv[1], "--best") == 0;
    if (argc != 2 && !best) {
        std::fprintf(stderr, "usage: encode_file [--best] FILE\n");
        return 2;
    }
    std::ifstream in(argv[argc - 1], std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> data(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    auto start = std::chrono::steady_clock::now();
    compress::EncodeOptions options;
    options.best = best;
    std::vector<std::uint8_t> stream = compress::encode_lh5(data, options);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu %zu %.3f\n", data.size(), stream.size(), seconds);
    return 0;
}
