// Folders and programs through the real installer without a terminal: listed, checked and
// installed with their modes, from the screen run and with --target.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pack/folders.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Builds an installer whose entries lie in folders, then runs it as a child process and compares
// its output and the files it leaves. SetUp writes the installer to setup and works out the modes
// that new files should get under the current umask. Each test then calls run, which maps drive C
// to the drive directory, and expect_installed checks one installed tree, wherever its root is.
class HeadlessFolders : public ::testing::Test {
protected:
    void SetUp() override {
        pack::HeaderFields header = sample_header();
        header.default_dir = "\\GAME";
        header.readme_name = "DOCS\\README.TXT";
        std::vector<pack::EntryRecord> entries = jlha_entries({
            {"GAME.EXE", sample_text(4000, 1), "The game"},
            {"L1.DAT", sample_text(9000, 2), ""},
            {"README.TXT", sample_text(2000, 3), "Read me"},
        });
        entries[0].executable = true;
        entries[1].folder = "DATA\\LEVELS";
        entries[2].folder = "DOCS";
        // SAVES holds no entry, so it can reach the disk only through the folder table built here.
        write_file(setup,
                   pack::installer_bytes(
                       read_file(VANTREL_SFX),
                       pack::payload_bytes(header, pack::with_folder_table(entries, {"SAVES"}))));
        chmod(setup.c_str(), 0755);
        // umask can only be read by setting it, so the second call puts the old value back at
        // once. With a mask of 022 the expected modes are 0755 for the program and 0644 for the
        // data file.
        mode_t mask = umask(0);
        umask(mask);
        program_mode = 0777 & ~mask;
        file_mode = 0666 & ~mask;
    }
    ProgramRun run(std::vector<std::string> arguments, const std::string& keys = "") {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.input = keys;
        options.working_directory = dir.path();
        options.environment = {"VANTREL_DRIVE_C=" + drive.path()};
        return run_program(setup, options);
    }
    void expect_installed(const std::string& root) {
        EXPECT_EQ(read_file(root + "/data/levels/l1.dat"), sample_text(9000, 2));
        EXPECT_EQ(read_file(root + "/docs/readme.txt"), sample_text(2000, 3));
        EXPECT_TRUE(std::filesystem::is_directory(root + "/saves"));
        // The $$$ name must not be left behind as a file among the installed ones.
        EXPECT_FALSE(file_exists(root + "/$$$v_ext.$$$"));
        struct stat info {};
        ASSERT_EQ(stat((root + "/game.exe").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, program_mode);
        ASSERT_EQ(stat((root + "/data/levels/l1.dat").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, file_mode);
    }

    TempDir dir;
    TempDir drive;
    // Initialised from dir, so it has to stay declared after it.
    std::string setup = dir / "setup";
    mode_t program_mode = 0, file_mode = 0;
};

TEST_F(HeadlessFolders, ListedAndCheckedByTheirPaths) {
    ProgramRun listed = run({"--list"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  GAME.EXE      The game\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  DATA\\LEVELS\\L1.DAT\n"), std::string::npos) << listed.out;
    // Names are padded to 12 characters and followed by two spaces. This one has 15, so it gets
    // just the two spaces before its description.
    EXPECT_NE(listed.out.find("  DOCS\\README.TXT  Read me\n"), std::string::npos) << listed.out;
    // 4,000 + 9,000 + 2,000 bytes: the folder table adds neither to the sum nor to the count.
    EXPECT_NE(listed.out.find("15,000  3 files"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("$$$"), std::string::npos) << listed.out;
    ProgramRun checked = run({"--check"});
    EXPECT_EQ(checked.exit_status, 0) << checked.err;
    EXPECT_EQ(checked.out,
              "GAME.EXE ... ok\nDATA\\LEVELS\\L1.DAT ... ok\nDOCS\\README.TXT ... ok\n");
}

TEST_F(HeadlessFolders, InstalledFromTheScreenAndWithTarget) {
    // Intro, Enter at the prompt, Escape to leave the read-me from its folder.
    ProgramRun screen = run({}, " \r\x1b");
    EXPECT_EQ(screen.exit_status, 0) << screen.err;
    expect_installed(drive / "game");
    // A second root, so files from the screen run cannot satisfy these checks.
    ProgramRun target = run({"--target", dir / "elsewhere"});
    EXPECT_EQ(target.exit_status, 0) << target.err;
    EXPECT_NE(target.err.find("DATA\\LEVELS\\L1.DAT ... 9,000 bytes"), std::string::npos)
        << target.err;
    expect_installed(dir / "elsewhere");
}

// A table that describes more or fewer records than follow it is not this payload's: every
// option says so with status 2, the listing shows no name the table does not give (nothing read
// past it), and --target writes nothing, the count being checked before the first file.
TEST_F(HeadlessFolders, ATableThatDescribesOtherRecordsIsRefusedByEveryOption) {
    std::vector<pack::EntryRecord> entries = jlha_entries({
        {"A.TXT", sample_text(3000, 4), ""},
        {"B.TXT", sample_text(3000, 5), ""},
        {"C.TXT", sample_text(3000, 6), ""},
    });
    entries[0].folder = "DOCS";
    for (std::size_t described : {std::size_t(1), std::size_t(2), std::size_t(4)}) {
        std::vector<pack::EntryRecord> table_for(
            entries.begin(), entries.begin() + std::min<std::size_t>(described, 3));
        while (table_for.size() < described) table_for.push_back(entries[1]);
        std::vector<pack::EntryRecord> records = pack::with_folder_table(table_for, {});
        records.resize(1);
        records.insert(records.end(), entries.begin(), entries.end());
        write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX),
                                                pack::payload_bytes(sample_header(), records)));
        for (const char* option : {"--list", "--check", "--target"}) {
            std::filesystem::remove_all(dir / "into");
            std::vector<std::string> arguments = {option};
            if (std::string(option) == "--target") arguments.push_back(dir / "into");
            ProgramRun result = run(arguments);
            EXPECT_EQ(result.exit_status, 2) << option << " " << described << result.out;
            EXPECT_NE(result.err.find("The installation's list of folders cannot be used."),
                      std::string::npos)
                << option << " " << described << result.err;
            if (described < 3) {
                EXPECT_EQ(result.out.find("C.TXT"), std::string::npos) << option;
            }
            if (std::string(option) == "--target") {
                EXPECT_TRUE(!std::filesystem::exists(dir / "into") ||
                            std::filesystem::is_empty(dir / "into"))
                    << described;
            }
        }
    }
}

// The table's record with one bit of its name flipped ("$$$F_EXT.$$$") would pass for a file:
// every option of the installer and every command of the tool calls the payload damaged, and
// nothing is written.
TEST_F(HeadlessFolders, ARecordNameOneBitFromTheTablesIsDamage) {
    pack::Bytes bytes = read_file(setup);
    const std::string table = "$$$V_EXT.$$$";
    // The last: the stub holds the name too.
    auto at = std::find_end(bytes.begin(), bytes.end(), table.begin(), table.end());
    ASSERT_NE(at, bytes.end());
    at[3] ^= 0x10; // V becomes F
    write_file(setup, bytes);
    for (const char* option : {"--list", "--check", "--target"}) {
        std::vector<std::string> arguments = {option};
        if (std::string(option) == "--target") arguments.push_back(dir / "into");
        ProgramRun result = run(arguments);
        EXPECT_EQ(result.exit_status, 2) << option;
        EXPECT_NE(result.err.find("The installation file is damaged."), std::string::npos)
            << option << result.err;
        EXPECT_EQ(result.out.find("EXT"), std::string::npos) << option << result.out;
    }
    EXPECT_TRUE(!std::filesystem::exists(dir / "into") || std::filesystem::is_empty(dir / "into"));
    ProgramRun screen = run({}, " \r\x1b");
    EXPECT_EQ(screen.exit_status, 2);
    EXPECT_TRUE(!std::filesystem::exists(drive / "game") ||
                std::filesystem::is_empty(drive / "game"));
    for (const char* command : {"list", "test", "extract"}) {
        ProgramOptions options;
        options.arguments = {command, setup};
        if (std::string(command) == "extract")
            options.arguments.push_back("-d"), options.arguments.push_back(dir / "out");
        ProgramRun tool = run_program(VANTREL_TOOL, options);
        EXPECT_EQ(tool.exit_status, 1) << command;
        EXPECT_NE(tool.err.find("is one bit from the name of the list of folders"),
                  std::string::npos)
            << command << tool.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

} // namespace
