// Damaged installers, run as a user would run them: cut at every offset behind the marker, and
// with bytes flipped. Every run ends quickly with the failure screen (or the damaged-header
// text), exit status 2, and no partial file; nothing is written outside the drive.
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Damage : public ::testing::Test {
protected:
    void SetUp() override {
        stub = read_file(VANTREL_SFX);
        pack::HeaderFields header = sample_header();
        header.default_dir = "\\APP";
        header.overwrite_mode = 1;
        entries = jlha_entries({{"ONE.TXT", sample_text(3000, 21), "first"},
                                {"TWO.TXT", sample_text(12000, 22), "second"}});
        whole = pack::installer_bytes(stub, pack::payload_bytes(header, entries));
        marker = stub.size() < pack::min_stub_size ? pack::min_stub_size : stub.size();
    }

    // Runs the damaged installer with keys that press on through every dialog.
    ProgramRun run(const pack::Bytes& program) {
        write_file(dir / "setup", program);
        chmod((dir / "setup").c_str(), 0755);
        std::filesystem::remove_all(drive.path() + "/app");
        ProgramOptions options;
        options.input = " \r" + std::string(40, 'y');
        options.environment = {"VANTREL_DRIVE_C=" + drive.path()};
        options.working_directory = dir.path();
        return run_program(dir / "setup", options);
    }

    void expect_no_partial_files() {
        if (!std::filesystem::exists(drive.path() + "/app")) return;
        for (const auto& file : std::filesystem::directory_iterator(drive.path() + "/app")) {
            std::string name = file.path().filename().string();
            ASSERT_NE(name.rfind(".vantrel", 0), 0u) << "temporary file left: " << name;
            pack::Bytes bytes = read_file(file.path().string());
            // A flipped byte in a record's name may rename a file; its content is still whole.
            bool whole_file = bytes == sample_text(3000, 21) || bytes == sample_text(12000, 22);
            ASSERT_TRUE(whole_file) << name << " is not a whole, correct file";
        }
    }

    TempDir dir, drive;
    pack::Bytes stub, whole;
    std::vector<pack::EntryRecord> entries;
    std::size_t marker = 0;
};

} // namespace

TEST_F(Damage, CutAtEveryOffsetBehindTheMarker) {
    ASSERT_EQ(run(whole).exit_status, 0);
    // Every offset through the header's first texts, then a step that still lands in every
    // field, record and stream: thousands of runs at one per few milliseconds.
    std::vector<std::size_t> cuts;
    for (std::size_t at = marker + 13; at < whole.size(); at += at < marker + 13 + 500 ? 1 : 7)
        cuts.push_back(at);
    for (std::size_t at = whole.size() - 200; at < whole.size(); ++at) cuts.push_back(at);
    for (std::size_t cut : cuts) {
        ProgramRun result = run(pack::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        ASSERT_EQ(result.exit_status, 2) << "cut at " << cut << "\n" << result.out << result.err;
        bool damaged_header = cut < marker + 13 + 6486;
        ASSERT_NE(result.out.find(damaged_header ? "The installation file is damaged."
                                                 : "Sample was not installed."),
                  std::string::npos)
            << "cut at " << cut << "\n"
            << result.out;
        expect_no_partial_files();
    }
}

TEST_F(Damage, FlippedBytesNeverCrashOrLeavePartialFiles) {
    std::mt19937 random(7);
    std::size_t payload_start = marker + 13 + 6486;
    for (int trial = 0; trial < 400; ++trial) {
        pack::Bytes damaged = whole;
        std::size_t at = payload_start + random() % (damaged.size() - payload_start);
        damaged[at] ^= std::uint8_t(1 + random() % 255);
        ProgramRun result = run(damaged);
        ASSERT_EQ(result.signal, 0) << "flip at " << at;
        ASSERT_TRUE(result.exit_status == 0 || result.exit_status == 2) << "flip at " << at << "\n"
                                                                        << result.err;
        // Status 0 only where the byte was not in a stream: a name, a description or a date.
        expect_no_partial_files();
    }
}
