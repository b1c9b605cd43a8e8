// The folder table on the packing tool's side: built in front of the entries that need it, and
// read back into each entry's folder and program flag.
#pragma once

#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

// Every folder the entries use, each after its parents, then the empty ones given, in the order
// first met; duplicates once.
std::vector<std::string> folders_of(const std::vector<EntryRecord>& entries,
                                    const std::vector<std::string>& empty_folders);

// The table's bytes for the entries (which it describes in order) and the folders.
Bytes folder_table_bytes(const std::vector<EntryRecord>& entries,
                         const std::vector<std::string>& folders);

// The entries as a payload holds them: unchanged while none has a folder or is a program and
// no empty folder is asked for, so a flat payload stays exactly the base format; otherwise
// behind a first record that carries the table.
std::vector<EntryRecord> with_folder_table(std::vector<EntryRecord> entries,
                                           const std::vector<std::string>& empty_folders);

// The table's bytes applied to the records behind it: each gets its folder and flag, and the
// folders of the table are returned. Throws std::runtime_error naming what is wrong.
std::vector<std::string> apply_folder_table(const Bytes& table, std::vector<EntryRecord>& entries);

} // namespace pack
