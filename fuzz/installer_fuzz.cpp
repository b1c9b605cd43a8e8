// A whole installer run on an arbitrary program file: the stub's image is stood in for by the
// marker window's padding, the bytes are the payload, keys press on through every dialog, and
// drive C: is a scratch directory of a few megabytes, so a payload that claims gigabytes stops
// as on a full disk. The run ends, and leaves no temporary file behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/installer_run.h"
#include "platform/posix/host.h"

namespace {

// Intro, Enter at the prompt, then answers and dismissals; Escape leaves a read-me; a last
// Escape cancels a destination prompt that comes back. The script never runs out before the
// run ends: each record (at least 81 bytes of input) can ask a question and show a message at
// most, so the answers are counted from the input's size; the script is made afresh per run.
std::string keys(std::size_t size) {
    std::string k = " \r";
    k.append(2 * (size / 81) + 200, 'y');
    k += "\x1b\x1b\x1b";
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::string drive = [] {
        char dir[] = "/tmp/vantrel-installer-fuzz-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        return std::string(dir);
    }();
    static std::string program = drive + ".setup";
    // The scratch drive and program go when the fuzzer ends its run.
    static const int cleanup = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
        std::filesystem::remove(program, ignored);
    });
    (void)cleanup;
    // What the run prints (the last screen's text) would fill the fuzzer's log.
    static const int quiet = [] {
        int null = open("/dev/null", O_WRONLY);
        return null >= 0 ? dup2(null, 1) : -1;
    }();
    (void)quiet;
    // The payload's marker goes where a stub would end it, the input follows.
    std::string bytes(15001, '\0');
    bytes += "$$$V_START$$$";
    bytes.append(reinterpret_cast<const char*>(data), size);
    std::FILE* out = std::fopen(program.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    // Twice: as a user runs it, with the check of the whole file (which ends most mutated inputs
    // at once, as cut or damaged), and without it, so that the payload's reading and the
    // installation still meet every input.
    for (bool checked : {true, false}) {
        std::filesystem::remove_all(drive);
        std::filesystem::create_directories(drive);
        platform_reset_for_tests();
        drive_map('C', drive.c_str());
        disk_capacity_for_tests(8 << 20);
        const std::string script = keys(size);
        keys_use_script(reinterpret_cast<const u8*>(script.data()), u32(script.size()));
        installer = InstallerRun{};
        whole_file_checked = checked;
        char* argv[] = {program.data(), nullptr};
        run_installer(1, argv);
        if (installer.payload.file > 0) file_close(installer.payload.file);
        // Only a temporary file can be a file named so: a payload's names are DOS names, which
        // never begin with a full stop, though a destination's folder may.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(drive))
            if (entry.is_regular_file() &&
                entry.path().filename().string().rfind(".vantrel-", 0) == 0)
                std::abort();
    }
    return 0;
}
