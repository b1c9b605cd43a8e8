// Reads an existing installer: its header, and each file's record and stream.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

struct InstallerContents {
    std::size_t marker_offset = 0;
    HeaderFields header;
    std::uint32_t total_size = 0;
    std::vector<EntryRecord> entries;
    // The payload's folders when it carries a folder table, which is then no entry of its own.
    std::vector<std::string> folders;
    bool has_folder_table = false;
};

// Throws std::runtime_error naming what is wrong: no payload, a header or record cut short.
InstallerContents read_installer(const Bytes& file);

// The same, with the folder table read into the entries' folders and flags.
InstallerContents read_installer_with_folders(const Bytes& file);

// Where decoded bytes go, a chunk of at most 8 KiB at a time; it may throw to stop the decoding.
using ChunkSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// The stream of an entry of `installer` (the file read_installer read) decoded by the
// installer's own decoder, chunk by chunk into `take`, so that memory stays the same whatever
// the file's size. A chunk reaches `take` only once it is decoded from the stream's own bytes;
// throws when the stream is damaged, its CRC-16 is not the record's, or `take` threw (that
// error), and then what `take` received is only a beginning, to be thrown away.
void decode_entry(const Bytes& installer, const EntryRecord& entry, const ChunkSink& take);

} // namespace pack
