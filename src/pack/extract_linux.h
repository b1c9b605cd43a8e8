// Extracting a payload of Linux names beneath a directory: files, folders and links by their
// Linux names, with their modes and exact dates.
#pragma once

#include <string>
#include <vector>

#include "pack/installer_reader.h"

namespace pack {

// What is to be extracted, by index into the contents' Linux names.
struct LinuxSelection {
    std::vector<std::size_t> files; // also the entries' indexes
    std::vector<std::size_t> folders;
    std::vector<std::size_t> links;
};

enum class LinuxPolicy { never, always, ask };

// Returns the number of names that failed, each told on standard error; throws where the
// directory cannot be opened.
int extract_linux_names(const InstallerInput& installer, const InstallerContents& contents,
                        const LinuxSelection& selection, const std::string& directory,
                        LinuxPolicy policy, bool quiet);

} // namespace pack
