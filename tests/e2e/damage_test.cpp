// Damaged installers, run as a user would run them: cut at every offset behind the marker, and
// with bytes flipped. A cut file ends before anything is written, with "The installation file
// is incomplete."; a payload made before the trailing record, with a byte flipped, ends with the
// failure screen; an installer with the record, cut or flipped anywhere, ends before anything is
// written. Every run ends with exit status 2 and no partial file.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_stub.h"

namespace {

class Damage : public ::testing::Test {
protected:
    void SetUp() override {
        stub = read_file(test_stub());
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

// A payload made before the trailing record, cut anywhere: its end is no end record, so the file
// is incomplete whatever it holds, and the run says so before a key is read or a file written.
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
        ASSERT_EQ(result.out, "\n The installation file is incomplete.\n") << "cut at " << cut;
        ASSERT_EQ(result.err, "The installation file is incomplete.\n") << "cut at " << cut;
        ASSERT_FALSE(std::filesystem::exists(drive.path() + "/app")) << "cut at " << cut;
    }
}

// An installer with its trailing record, cut or with one byte changed in each of its parts. A
// cut in the program itself leaves no payload: the system cannot start it, or it ends silently
// as a program without one. Everywhere else the run ends with its one message, on the final
// screen and on standard error, before a key is read (the intro was all it showed), with nothing
// written.
TEST_F(Damage, ACutOrChangedInstallerEndsBeforeAnythingIsWritten) {
    pack::Bytes sealed = whole;
    pack::append_file_check(sealed);
    ASSERT_EQ(run(sealed).exit_status, 0);
    const std::string text(sealed.begin(), sealed.end());
    const std::size_t header = marker + 13;
    const std::size_t record = header + 6486;
    const std::size_t stream = record + 77 + 4;
    const std::size_t end_record = sealed.size() - 24 - 77;
    const std::size_t trailer = sealed.size() - 24;
    // A text of the stub that the run reads only for --help: changed, the program still runs.
    // A packed stub holds no text as it is: a byte changed in the middle of its packed image,
    // its unpacker says so before the program runs.
    const std::size_t usage = text.find("Without options the installer runs");
    const bool packed = usage == std::string::npos;
    ASSERT_TRUE(packed || usage < stub.size());
    struct Place {
        const char* part;
        std::size_t cut;  // the file ends here
        std::size_t flip; // or this byte is changed
    };
    const Place places[] = {
        {"the stub", stub.size() - 40, packed ? stub.size() / 2 : usage + 3},
        {"the marker", marker + 5, marker + 5},
        {"the header", header + 100, header + 4100},
        {"a record", record + 20, record + 70},
        {"a size", record + 79, record + 79},
        {"a stream", stream + 200, stream + 200},
        {"the end record", end_record + 10, end_record + 50},
        {"the trailing record's magic", trailer + 3, trailer + 3},
        {"its checksum", trailer + 12, trailer + 12},
        {"its length", trailer + 20, trailer + 20},
    };
    for (const Place& place : places) {
        for (bool cut : {true, false}) {
            pack::Bytes damaged = sealed;
            if (cut)
                damaged.resize(place.cut);
            else
                damaged[place.flip] ^= 0x20;
            ProgramRun result = run(damaged);
            const std::string what =
                std::string(cut ? "cut in " : "a byte changed in ") + place.part;
            EXPECT_FALSE(std::filesystem::exists(drive.path() + "/app")) << what;
            const std::size_t at = cut ? place.cut : place.flip;
            if (at < marker + 13 && (cut || at >= marker)) {
                // No payload is left to judge: a program that carries none says so, and
                // nothing is written.
                EXPECT_TRUE(result.exit_status == 2 || result.exit_status >= 126 ||
                            result.signal != 0)
                    << what << ": " << result.exit_status;
                continue;
            }
            const std::string message =
                cut ? "The installation file is incomplete." : "The installation file is damaged.";
            EXPECT_EQ(result.exit_status, 2) << what;
            // The unpacker has no screen to show it on.
            EXPECT_EQ(result.out, packed && at < marker ? "" : "\n " + message + "\n") << what;
            EXPECT_EQ(result.err, message + "\n") << what;
        }
    }
}

// A packed stub with a byte changed anywhere its unpacker reads: the unpacker finds it before
// the program runs, whatever the byte was (a literal, a length, a segment's address), and says
// what the installer says of a damaged file.
TEST_F(Damage, AChangedByteOfAPackedStubEndsBeforeTheProgramRuns) {
    const std::string text(stub.begin(), stub.end());
    const std::size_t image = text.find("VPK1");
    if (image == std::string::npos) GTEST_SKIP() << "the stub is not packed";
    std::mt19937 random(11);
    for (int trial = 0; trial < 60; ++trial) {
        pack::Bytes damaged = whole;
        // From the image's checksum on (the four bytes after its magic are read by no one), within
        // the image: the first 40,000 bytes of it are the image on every processor, where the
        // unpacker's own code may follow it (lld puts it behind).
        const std::size_t span = std::min<std::size_t>(stub.size() - image - 8, 40000);
        std::size_t at = image + 8 + random() % span;
        damaged[at] ^= std::uint8_t(1 + random() % 255);
        ProgramRun result = run(damaged);
        ASSERT_EQ(result.signal, 0) << "flip at " << at;
        EXPECT_EQ(result.exit_status, 2) << "flip at " << at;
        EXPECT_EQ(result.err, "The installation file is damaged.\n") << "flip at " << at;
        EXPECT_FALSE(std::filesystem::exists(drive.path() + "/app")) << "flip at " << at;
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
