// The folder table on the packing tool's side: built in front of the entries that need it, and
// read back into each entry's folder and program flag.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pack/payload_writer.h"

namespace pack {

// The table's sections by tag (four characters), each feature's own bytes. A table with any is
// of the version that has sections; one without keeps the first version's bytes.
using TableSections = std::map<std::string, Bytes>;

// Every folder the entries use, each after its parents, then the empty ones given, in the order
// first met; duplicates once.
std::vector<std::string> folders_of(const std::vector<EntryRecord>& entries,
                                    const std::vector<std::string>& empty_folders);

// The table's bytes for the entries (which it describes in order) and the folders.
Bytes folder_table_bytes(const std::vector<EntryRecord>& entries,
                         const std::vector<std::string>& folders,
                         const TableSections& sections = {});

// The entries as a payload holds them: unchanged while none has a folder or is a program and
// no empty folder nor section is asked for, so a flat payload stays exactly the base format;
// otherwise behind a first record that carries the table.
std::vector<EntryRecord> with_folder_table(std::vector<EntryRecord> entries,
                                           const std::vector<std::string>& empty_folders,
                                           const TableSections& sections = {});

// The table's bytes applied to the records behind it: each gets its folder and flag, and the
// folders of the table are returned, and its sections where `sections` is given. Throws
// std::runtime_error naming what is wrong.
std::vector<std::string> apply_folder_table(const Bytes& table, std::vector<EntryRecord>& entries,
                                            TableSections* sections = nullptr);

} // namespace pack
