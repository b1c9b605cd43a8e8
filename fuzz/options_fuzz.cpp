// The installer's options on an arbitrary payload: the first byte of the input picks a command
// line from the table below, the rest is the payload behind its marker, as in installer_fuzz.
// Each run ends, reads nothing out of bounds, and leaves no temporary file behind; --target
// writes into a scratch directory of a few megabytes. A new option is one more row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/installer_run.h"
#include "platform/posix/host.h"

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
    static std::string drive = [] {
        char dir[] = "/tmp/vantrel-options-fuzz-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        return std::string(dir);
    }();
    static std::string program = drive + ".setup";
    static const int cleanup = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
        std::filesystem::remove(program, ignored);
    });
    (void)cleanup;
    // What the run prints (listings, the last screen's text) would fill the fuzzer's log.
    static const int quiet = [] {
        int null = open("/dev/null", O_WRONLY);
        return null >= 0 ? dup2(null, 1) : -1;
    }();
    (void)quiet;
    const std::vector<std::string>& chosen = command_lines[data[0] % command_lines.size()];
    std::string bytes(15001, '\0');
    bytes += "$$$V_START$$$";
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    std::FILE* out = std::fopen(program.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    std::filesystem::remove_all(drive);
    std::filesystem::create_directories(drive);
    platform_reset_for_tests();
    drive_map('C', drive.c_str());
    disk_capacity_for_tests(8 << 20);
    // Keys only for a question "ask" would put on a terminal: none comes here, so any end.
    keys_use_script(reinterpret_cast<const u8*>(""), 0);
    installer = InstallerRun{};
    std::vector<std::string> words = {program};
    for (const std::string& word : chosen) words.push_back(word == "DIR" ? drive + "/into" : word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    run_installer(int(words.size()), argv.data());
    if (installer.payload.file > 0) file_close(installer.payload.file);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(".vantrel-", 0) == 0)
            std::abort();
    return 0;
}
