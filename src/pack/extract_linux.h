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

// What extract does with a file that exists: `ask` asks on the terminal, Yes, No or Always.
enum class ExtractPolicy { never, always, ask };

// Whether the existing `shown` may be replaced under `policy`, asking where it says so; Always
// changes the policy for every later file, and the end of input keeps this file and every later
// one.
bool may_replace(const std::string& shown, ExtractPolicy* policy);

// Returns the number of names that failed, each told on standard error; throws where the
// directory cannot be opened.
int extract_linux_names(const InstallerInput& installer, const InstallerContents& contents,
                        const LinuxSelection& selection, const std::string& directory,
                        ExtractPolicy policy, bool quiet);

} // namespace pack
