// The packing tool's commands. Each returns the exit status; errors go to standard error.
#pragma once

#include <string>
#include <vector>

namespace pack {

struct PackOptions {
    std::string manifest;
    std::string output;
    std::string stub;
    bool best = false;
    bool dos = false; // without a stub named: the MS-DOS stub, vantrel-sfx.exe
    bool quiet = false;
};

int command_pack(const PackOptions& options);
struct ExtractOptions {
    std::string setup;
    std::string directory;
    std::vector<std::string> names;  // DOS names or globs, any case; none selects every file
    bool to_standard_output = false; // the one file named, its bytes on standard output
    // For a file that exists: "never", "always" or "ask"; empty asks on a terminal, else never.
    std::string overwrite;
    bool quiet = false;
};

// The texts and a table of the files; or, `long_form` or for a payload of Linux names by
// default, one line a name as tar t and tar tv give them.
int command_list(const std::string& setup, bool long_form = false);
int command_test(const std::string& setup, bool quiet);
int command_extract(const ExtractOptions& options);
int command_export(const std::string& setup, const std::string& archive, bool quiet);
int command_import(const std::string& archive, const std::string& output,
                   const std::string& manifest, const std::string& stub, bool dos, bool quiet,
                   bool flatten = false);

// The stub to build on when none is named (vantrel-sfx, or vantrel-sfx.exe for DOS): the one
// beside this program, else the installed one in ../lib/vantrel, else the one this build made.
std::string default_stub(bool dos = false);

} // namespace pack
