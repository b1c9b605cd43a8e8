// The packing tool's commands. Each returns the exit status; errors go to standard error.
#pragma once

#include <string>

namespace pack {

struct PackOptions {
    std::string manifest;
    std::string output;
    std::string stub;
    bool best = false;
    bool quiet = false;
};

int command_pack(const PackOptions& options);
int command_list(const std::string& setup);
int command_test(const std::string& setup, bool quiet);
int command_extract(const std::string& setup, const std::string& dir, bool quiet);
int command_export(const std::string& setup, const std::string& archive, bool quiet);
int command_import(const std::string& archive, const std::string& output,
                   const std::string& manifest, const std::string& stub, bool quiet);

// The stub to build on when none is named: vantrel-sfx beside this program, else the one this
// build made.
std::string default_stub();

} // namespace pack
