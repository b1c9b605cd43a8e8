// The installer's options on an arbitrary payload: the first byte of the input picks a command
// line from the table below, the rest is the payload behind its marker, as in installer_fuzz.
// Each run ends, reads nothing out of bounds, and leaves no temporary file behind; --target
// writes into a scratch directory of a few megabytes. A new option is one more row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/installer_run.h"
#include "platform/posix/host.h"
#include "scratch_drive.h"

namespace {

// "DIR" stands for the scratch destination.
const std::vector<std::vector<std::string>> command_lines = {
    {"--list"},
    {"--check"},
    {"--check", "--quiet"},
    {"--target", "DIR"},
    {"--target", "DIR", "--overwrite", "always"},
    {"--target", "DIR", "--overwrite", "never", "--quiet"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ScratchDrive& scratch = scratch_drive("options");
    const std::vector<std::string>& chosen = command_lines[data[0] % command_lines.size()];
    write_scratch_program(scratch, data + 1, size - 1);
    reset_scratch_drive(scratch);
    // Keys only for a question "ask" would put on a terminal: none comes here, so any end.
    keys_use_script(reinterpret_cast<const u8*>(""), 0);
    installer = InstallerRun{};
    std::vector<std::string> words = {scratch.program};
    for (const std::string& word : chosen)
        words.push_back(word == "DIR" ? scratch.drive + "/into" : word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    run_installer(int(words.size()), argv.data());
    if (installer.payload.file > 0) file_close(installer.payload.file);
    check_no_temporary_left(scratch);
    return 0;
}
