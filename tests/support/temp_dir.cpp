/*
 * Gives tests a scratch directory that lives as long as its TempDir object, and helpers that read
 * and write whole files, throwing when that fails.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <stdlib.h>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the real path is known only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code does not throw for a failed removal, which would be fatal in
    // a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const pack::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open sets the stream's fail state as well, so it is caught here too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, pack::Bytes(text.begin(), text.end()));
}

pack::Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return pack::Bytes((std::istreambuf_iterator<char>(in)), {});
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

void make_dirs(const std::string& path) {
    std::filesystem::create_directories(path);
}
