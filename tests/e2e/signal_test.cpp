// Signals while the installer writes a file: the temporary file goes, nothing partial stays,
// and the run ends by the signal so the caller sees how it ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "support/installer_file.h"
#include "support/temp_dir.h"

namespace {

bool temporary_file_in(const std::string& dir) {
    if (!std::filesystem::exists(dir)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".vantrel", 0) == 0) return true;
    return false;
}

// The run holds a file open for writing in `dir`: a named temporary one or one without a name
// yet (shown by /proc as "DIR/#INODE (deleted)").
bool writing_in(pid_t pid, const std::string& dir) {
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.rfind(dir + "/", 0) == 0 && target.find("setup") == std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(Signals, DuringExtractionTheTemporaryFileIsRemoved) {
    TempDir dir, drive;
    // A large file that decodes for a while: zeros cost almost nothing to pack.
    pack::Bytes big(160u << 20, 0);
    pack::EntryRecord entry;
    entry.name = "BIG.DAT";
    entry.stream = compress::encode_lh5(big);
    entry.uncompressed_size = std::uint32_t(big.size());
    entry.crc = compress::crc16(big);
    big.clear();
    pack::HeaderFields header = sample_header();
    header.default_dir = "\\APP";
    header.overwrite_mode = 1; // always
    write_file(dir / "setup",
               pack::installer_bytes(read_file(VANTREL_SFX), pack::payload_bytes(header, {entry})));
    chmod((dir / "setup").c_str(), 0755);

    // Every file is written without a name until it is complete, a new one and one that
    // replaces a file alike, so even SIGKILL, which the run never sees, leaves nothing partial.
    for (bool replacing : {false, true})
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
            std::filesystem::remove_all(drive / "app");
            if (replacing) {
                make_dirs(drive / "app");
                write_file(drive / "app/big.dat", "the old file");
            }
            int in[2];
            ASSERT_EQ(pipe(in), 0);
            pid_t pid = fork();
            if (pid == 0) {
                setsid(); // no controlling terminal to draw on: a script's run
                dup2(in[0], 0);
                close(in[0]);
                close(in[1]);
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                setenv("VANTREL_DRIVE_C", drive.path().c_str(), 1);
                execl((dir / "setup").c_str(), "setup", static_cast<char*>(nullptr));
                _exit(127);
            }
            close(in[0]);
            ASSERT_EQ(write(in[1], " \r", 2), 2);
            // Wait for the temporary file, then interrupt the run while it is being written.
            bool seen = false;
            for (int i = 0; i < 20000 && !seen; ++i) {
                seen = writing_in(pid, drive / "app");
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            EXPECT_TRUE(seen) << "the extraction was never caught in the act";
            kill(pid, sig);
            int status = 0;
            waitpid(pid, &status, 0);
            close(in[1]);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
                << sig << " status " << status;
            EXPECT_FALSE(temporary_file_in(drive / "app")) << sig;
            if (replacing) {
                pack::Bytes old = read_file(drive / "app/big.dat");
                EXPECT_EQ(std::string(old.begin(), old.end()), "the old file") << sig;
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive / "app"), {}), 1);
            } else {
                EXPECT_TRUE(std::filesystem::is_empty(drive / "app")) << sig;
            }
        }
}
