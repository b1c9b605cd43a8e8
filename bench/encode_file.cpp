// Benchmark helper: encodes one file as an -lh5- stream and reports its size and the time;
// with OUT, writes the stream there too.
//   encode_file [--best] FILE [OUT]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "compress/lh5_encoder.h"

int main(int argc, char** argv) {
    int arg = 1;
    bool best = argc > 1 && std::strcmp(argv[1], "--best") == 0;
    if (best) ++arg;
    // After the optional --best, arg indexes FILE, so argc - arg counts the words left: 1 for FILE
    // alone, 2 with OUT. For "encode_file --best a b", argc is 4 and arg is 2, which leaves 2.
    if (argc - arg != 1 && argc - arg != 2) {
        std::fprintf(stderr, "usage: encode_file [--best] FILE [OUT]\n");
        return 2;
    }
    // Opening at the end makes tellg give the file's size; the seek back to 0 has to come before
    // the read.
    std::ifstream in(argv[arg], std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "encode_file: cannot read %s\n", argv[arg]);
        return 1;
    }
    std::vector<std::uint8_t> data(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    // The clock covers the encoding alone: the input is already in memory, and OUT is written
    // after the time is taken.
    auto start = std::chrono::steady_clock::now();
    compress::EncodeOptions options;
    options.best = best;
    std::vector<std::uint8_t> stream = compress::encode_lh5(data, options);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (argc - arg == 2) {
        std::ofstream out(argv[arg + 1], std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        if (!out) {
            std::fprintf(stderr, "encode_file: cannot write %s\n", argv[arg + 1]);
            return 1;
        }
    }
    // Input bytes, stream bytes, seconds.
    std::printf("%zu %zu %.3f\n", data.size(), stream.size(), seconds);
    return 0;
}
