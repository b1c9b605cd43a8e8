// A real directory in the system's temporary area, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

#include "pack/payload_writer.h"

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const pack::Bytes& bytes);
void write_file(const std::string& path, const std::string& text);
pack::Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);
void make_dirs(const std::string& path);
