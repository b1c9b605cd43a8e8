#include "support/linux_names_table.h"

std::vector<u8> table_of(const std::vector<Entry>& entries, int files, u16 version) {
    u32 counts[3] = {0, 0, 0};
    for (const Entry& entry : entries)
        ++counts[entry.kind == linux_file ? 1 : entry.kind == linux_folder ? 0 : 2];
    std::vector<u8> out = {'V', 'L', 'N', 'X'};
    auto put = [&](unsigned long long value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(u8(value >> (8 * i)));
    };
    put(version, 2);
    put(counts[0], 4);
    put(files >= 0 ? u32(files) : counts[1], 4);
    put(counts[2], 4);
    for (const Entry& entry : entries) {
        put(entry.kind, 1);
        put(entry.mode, 2);
        put((unsigned long long)entry.seconds, 8);
        put(entry.nanoseconds, 4);
        put(entry.path.size(), 2);
        out.insert(out.end(), entry.path.begin(), entry.path.end());
        if (entry.kind == linux_link) {
            put(entry.target.size(), 2);
            out.insert(out.end(), entry.target.begin(), entry.target.end());
        }
    }
    return out;
}

Entry folder_entry(const std::string& path, u16 mode) {
    return Entry{linux_folder, path, mode, "", 0, 1700000000};
}
Entry file_entry(const std::string& path, u16 mode) {
    return Entry{linux_file, path, mode, "", 0, 1700000000};
}
Entry link_entry(const std::string& path, const std::string& target) {
    return Entry{linux_link, path, 0777, target, 0, 1700000000};
}
