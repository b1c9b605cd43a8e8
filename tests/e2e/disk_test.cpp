// Disk trouble as a user meets it: a full disk, a directory that cannot be written, a
// destination that is a file, read-only targets. The right message, status 2 where something
// was not installed, and an existing file never replaced by a partial one.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Disk : public ::testing::Test {
protected:
    std::string make(std::uint16_t overwrite) {
        pack::HeaderFields header = sample_header();
        header.default_dir = "\\APP";
        header.overwrite_mode = overwrite;
        static const std::vector<pack::EntryRecord> entries = jlha_entries(
            {{"BIG.TXT", sample_text(200000, 31), ""}, {"SMALL.TXT", sample_text(2000, 32), ""}});
        std::string setup = dir / "setup";
        write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX),
                                                pack::payload_bytes(header, entries)));
        chmod(setup.c_str(), 0755);
        return setup;
    }
    ProgramRun run(const std::string& setup, const std::string& keys, long long limit = -1) {
        ProgramOptions options;
        options.input = keys;
        options.environment = {"VANTREL_DRIVE_C=" + drive.path()};
        options.file_size_limit = limit;
        return run_program(setup, options);
    }
    bool leftovers() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.path()))
            if (entry.path().filename().string().rfind(".vantrel", 0) == 0) return true;
        return false;
    }
    TempDir dir, drive;
};

} // namespace

TEST_F(Disk, AFullDiskLeavesTheOldFileAndSaysSo) {
    make_dirs(drive / "app");
    write_file(drive / "app/big.txt", std::string("the old big file"));
    ProgramRun result = run(make(1), " \rk", 100000);
    EXPECT_EQ(result.exit_status, 2) << result.out << result.err;
    EXPECT_EQ(read_file(drive / "app/big.txt"),
              pack::Bytes({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'b', 'i', 'g', ' ', 'f', 'i',
                           'l', 'e'}));
    EXPECT_EQ(read_file(drive / "app/small.txt"), sample_text(2000, 32)); // the next file goes on
    EXPECT_FALSE(leftovers());
    EXPECT_NE(result.out.find("Sample was not installed."), std::string::npos);
}

TEST_F(Disk, AnUnwritableDirectoryIsReportedForEachFile) {
    if (geteuid() == 0) {
        // root writes anywhere; stand in with a directory whose files are directories.
        make_dirs(drive / "app/big.txt");
        make_dirs(drive / "app/small.txt");
    } else {
        make_dirs(drive / "app");
        chmod((drive / "app").c_str(), 0555);
    }
    ProgramRun result = run(make(1), " \rkk");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_FALSE(leftovers());
    chmod((drive / "app").c_str(), 0755);
}

TEST_F(Disk, ADestinationThatIsAFileIsInvalid) {
    write_file(drive / "app", std::string("a file"));
    // The prompt comes back after the message; Escape then cancels.
    ProgramRun result = run(make(1), " \rk\x1b");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(read_file(drive / "app"), pack::Bytes({'a', ' ', 'f', 'i', 'l', 'e'}));
}

TEST_F(Disk, AReadOnlyTargetInEachOverwriteMode) {
    struct Case {
        std::uint16_t mode;
        std::string keys;
        bool replaced;
    };
    for (const Case& entry : {Case{0, " \r", false}, Case{1, " \r", true}, Case{2, " \ry", true},
                              Case{2, " \rn", false}}) {
        std::filesystem::remove_all(drive / "app");
        make_dirs(drive / "app");
        write_file(drive / "app/small.txt", std::string("read-only"));
        chmod((drive / "app/small.txt").c_str(), 0444);
        ProgramRun result = run(make(entry.mode), entry.keys);
        EXPECT_EQ(result.exit_status, 0) << entry.mode << entry.keys << result.out;
        EXPECT_EQ(read_file(drive / "app/small.txt") == sample_text(2000, 32), entry.replaced)
            << entry.mode << entry.keys;
        EXPECT_FALSE(leftovers());
    }
}

// A read-only file that is also linked from outside the destination: its entry is replaced, and
// the file under its other name keeps its bytes and its mode.
TEST_F(Disk, AReadOnlyFileLinkedFromOutsideKeepsItsMode) {
    TempDir outside;
    for (const auto& [mode, keys] :
         {std::pair<std::uint16_t, const char*>{1, " \r"}, {2, " \ry"}}) {
        std::filesystem::remove_all(drive / "app");
        make_dirs(drive / "app");
        std::filesystem::remove(outside / "theirs.txt");
        write_file(outside / "theirs.txt", std::string("not ours"));
        chmod((outside / "theirs.txt").c_str(), 0400);
        ASSERT_EQ(link((outside / "theirs.txt").c_str(), (drive / "app/small.txt").c_str()), 0);
        ProgramRun result = run(make(mode), keys);
        EXPECT_EQ(result.exit_status, 0) << mode << result.out;
        EXPECT_EQ(read_file(drive / "app/small.txt"), sample_text(2000, 32)) << mode;
        struct stat info;
        ASSERT_EQ(stat((outside / "theirs.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0400u) << mode;
        EXPECT_EQ(read_file(outside / "theirs.txt"),
                  pack::Bytes({'n', 'o', 't', ' ', 'o', 'u', 'r', 's'}));
        EXPECT_FALSE(leftovers());
    }
}

// An entry named like a directory that stands in the destination is not written, and the
// directory, read-only, keeps its mode whichever mode of overwriting would have replaced a file.
TEST_F(Disk, AnEntryNamedLikeADirectoryLeavesTheDirectoryAsItWas) {
    for (std::uint16_t mode : {1, 2}) {
        std::filesystem::remove_all(drive / "app");
        make_dirs(drive / "app/small.txt");
        chmod((drive / "app/small.txt").c_str(), 0555);
        ProgramRun result = run(make(mode), mode == 1 ? " \rk" : " \ryk");
        EXPECT_EQ(result.exit_status, 2) << mode << result.out;
        struct stat info;
        ASSERT_EQ(stat((drive / "app/small.txt").c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0555u) << mode;
        chmod((drive / "app/small.txt").c_str(), 0755);
    }
}

// A read-me name under which a FIFO stands in the destination: the run shows no read-me and
// ends, instead of waiting for a writer that never comes; a directory there is passed over too.
TEST_F(Disk, AReadMeThatIsNoRegularFileIsNotShownAndTheRunEnds) {
    pack::HeaderFields header = sample_header();
    header.default_dir = "\\APP";
    header.readme_name = "NOTES.TXT";
    std::string setup = dir / "setup";
    write_file(setup, pack::installer_bytes(
                          read_file(VANTREL_SFX),
                          pack::payload_bytes(
                              header, jlha_entries({{"A.TXT", sample_text(2000, 5), ""}}))));
    chmod(setup.c_str(), 0755);
    for (bool fifo : {true, false}) {
        std::filesystem::remove_all(drive / "app");
        make_dirs(drive / "app");
        if (fifo)
            ASSERT_EQ(mkfifo((drive / "app/notes.txt").c_str(), 0644), 0);
        else
            make_dirs(drive / "app/notes.txt");
        ProgramOptions options;
        options.input = " \r";
        options.environment = {"VANTREL_DRIVE_C=" + drive.path()};
        options.signal_after_ms = 10000; // a run that hangs is ended, and fails
        ProgramRun result = run_program(setup, options);
        EXPECT_EQ(result.signal, 0) << fifo;
        EXPECT_EQ(result.exit_status, 0) << fifo << result.out << result.err;
        EXPECT_EQ(read_file(drive / "app/a.txt"), sample_text(2000, 5));
    }
}
