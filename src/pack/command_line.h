// The packing tool's own command-line faults, said as "vantrel: ..." with their real cause.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace pack {

// The first word of the command line that names nothing the tool has (a command that does not
// exist, an option that neither the tool nor its command takes) or no command at all, as the
// line that says so; empty when every word is known. CLI11 would report such a word only after
// its other checks, as "A subcommand is required" or "manifest is required".
std::string unknown_word(const CLI::App& app, int argc, const char* const* argv);

// CLI11's own messages in the tool's form: "vantrel: COMMAND: what; try vantrel COMMAND --help".
void say_errors_as_vantrel(CLI::App& app);

// A file that a command reads: one that cannot be opened is named with the system's reason.
CLI::Validator input_file();

} // namespace pack
