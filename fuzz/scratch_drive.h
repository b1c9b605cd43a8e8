// The scratch drive of the fuzz targets that run the installer: drive C: is a directory of a few
// megabytes, so a payload that claims gigabytes stops as on a full disk, and the program file is
// the marker window's padding standing in for the stub's image, the marker, then the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/posix/host.h"

struct ScratchDrive {
    std::string drive;   // drive C:
    std::string program; // the program file the run reads its payload from
};

// Made at the first call (/tmp/vantrel-NAME-fuzz-XXXXXX), and gone when the fuzzer ends its run.
// What a run prints (listings, the last screen's text) would fill the fuzzer's log: standard
// output goes nowhere.
inline const ScratchDrive& scratch_drive(const char* name) {
    static const ScratchDrive made = [name] {
        std::string dir = std::string("/tmp/vantrel-") + name + "-fuzz-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) std::abort();
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        return ScratchDrive{dir, dir + ".setup"};
    }();
    static const int cleanup = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made.drive, ignored);
        std::filesystem::remove(made.program, ignored);
    });
    (void)cleanup;
    return made;
}

// The program file with `payload` behind the marker, where a stub would end.
inline void write_scratch_program(const ScratchDrive& scratch, const std::uint8_t* payload,
                                  std::size_t size) {
    std::string bytes(15001, '\0');
    bytes += "$$$V_START$$$";
    bytes.append(reinterpret_cast<const char*>(payload), size);
    std::FILE* out = std::fopen(scratch.program.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// An empty drive C: of 8 MiB for the next run, on a platform as it starts.
inline void reset_scratch_drive(const ScratchDrive& scratch) {
    std::filesystem::remove_all(scratch.drive);
    std::filesystem::create_directories(scratch.drive);
    platform_reset_for_tests();
    drive_map('C', scratch.drive.c_str());
    disk_capacity_for_tests(8 << 20);
}

// A run leaves no temporary file behind. Only a temporary file can be a file named so: a
// payload's names are DOS names, which never begin with a full stop, though a destination's
// folder may.
inline void check_no_temporary_left(const ScratchDrive& scratch) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.drive))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(".vantrel-", 0) == 0)
            std::abort();
}
