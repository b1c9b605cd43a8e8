// Reads an existing installer: its header, and each file's record and stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

// An installer's bytes, read where they are needed: from memory, or from the file itself through
// a window of 64 KiB, so that extracting from a large installer holds that window, not the file.
class InstallerInput {
public:
    explicit InstallerInput(const Bytes& bytes) : memory_(&bytes), size_(bytes.size()) {}
    // Throws std::runtime_error "PATH is not a file that can be read".
    explicit InstallerInput(const std::string& path);
    ~InstallerInput();
    InstallerInput(const InstallerInput&) = delete;
    InstallerInput& operator=(const InstallerInput&) = delete;

    std::uint64_t size() const { return size_; }
    // Up to `count` bytes from `offset` into `out`, fewer only where the file ends (it may have
    // been cut short since it was opened); throws when the file cannot be read.
    std::size_t read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;
    // Exactly `count` bytes, or std::runtime_error `cut_short`.
    void read_exactly(std::uint64_t offset, std::uint8_t* out, std::size_t count,
                      const char* cut_short) const;

private:
    std::size_t read_file(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

    const Bytes* memory_ = nullptr; // else the file
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    mutable Bytes window_;
    mutable std::uint64_t window_offset_ = 0;
};

// One entry of a payload's Linux names.
struct LinuxRecord {
    std::string path; // UTF-8 levels joined by '/'
    std::uint16_t mode = 0;
    long long seconds = 0; // UTC
    std::uint32_t nanoseconds = 0;
    std::string target; // a link's
};

struct InstallerContents {
    std::size_t marker_offset = 0;
    HeaderFields header;
    std::uint32_t total_size = 0;
    std::vector<EntryRecord> entries;
    // The payload's folders when it carries a folder table, which is then no entry of its own.
    std::vector<std::string> folders;
    bool has_folder_table = false;
    // The table's sections by tag, where it has any.
    std::map<std::string, Bytes> sections;
    // The payload's Linux names, where it keeps them (their record is then no entry of its
    // own): one for each entry in order, and the folders and links.
    bool has_linux_names = false;
    std::vector<LinuxRecord> linux_files;
    std::vector<LinuxRecord> linux_folders;
    std::vector<LinuxRecord> linux_links;
};

// Where the payload's start marker lies in the file; 0 when there is none.
std::size_t payload_marker_offset(const InstallerInput& file);

// Throws std::runtime_error naming what is wrong: no payload, a header or record cut short.
InstallerContents read_installer(const InstallerInput& file);
inline InstallerContents read_installer(const Bytes& file) {
    return read_installer(InstallerInput(file));
}

// The same, with the folder table read into the entries' folders and flags, and the Linux
// names, where the payload has them, checked as the installer checks them.
InstallerContents read_installer_with_folders(const InstallerInput& file);
inline InstallerContents read_installer_with_folders(const Bytes& file) {
    return read_installer_with_folders(InstallerInput(file));
}

// The whole file judged by its trailing record (payload/layout.h), as the installer judges
// itself before it shows or writes anything.
FileEnd check_whole_file(const InstallerInput& file);

// Where decoded bytes go, a chunk of at most 8 KiB at a time; it may throw to stop the decoding.
using ChunkSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// The stream of an entry of `installer` (the file read_installer read) decoded by the
// installer's own decoder, chunk by chunk into `take`, so that memory stays the same whatever
// the file's size. A chunk reaches `take` only once it is decoded from the stream's own bytes;
// throws when the stream is damaged, its CRC-16 is not the record's, or `take` threw (that
// error), and then what `take` received is only a beginning, to be thrown away.
void decode_entry(const InstallerInput& installer, const EntryRecord& entry, const ChunkSink& take);
inline void decode_entry(const Bytes& installer, const EntryRecord& entry, const ChunkSink& take) {
    decode_entry(InstallerInput(installer), entry, take);
}

} // namespace pack
