// Tables of Linux names laid out by hand as the format says, so that tests can make the tables
// that no careful packer would write.
#pragma once

#include <string>
#include <vector>

#include "payload/linux_names.h"

struct Entry {
    u8 kind;
    std::string path;
    u16 mode = 0644;
    std::string target; // a link's
    u32 nanoseconds = 0;
    long long seconds = 1700000000;
};

// Header, then the entries in the order given; the counts as the kinds say, the files' unless
// `files` gives it.
std::vector<u8> table_of(const std::vector<Entry>& entries, int files = -1, u16 version = 1);

Entry folder_entry(const std::string& path, u16 mode = 0755);
Entry file_entry(const std::string& path, u16 mode = 0644);
Entry link_entry(const std::string& path, const std::string& target);
