// What an author asks of an installation, run as a user runs it: the real stub with a payload the
// real packing tool made, keys piped in, the final screen on standard output. A licence to
// accept, a program of the payload run after the last file, a version, a first screen.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr char escape[] = "\x1b";

class Author : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "LICENSE.TXT", std::string("The terms of Frob.\r\nSecond line.\r\n"));
        // The program says where it ran and with what, and ends with the status it is given.
        write_file(dir / "frobctl",
                   std::string("#!/bin/sh\npwd > ran.txt\nprintf '%s|' \"$@\" >> "
                               "ran.txt\necho frobctl ran\nexit ${FROB_STATUS:-0}\n"));
        chmod((dir / "frobctl").c_str(), 0755);
        write_file(dir / "notes.txt", std::string("notes"));
    }
    // An installer of `fields`, the licence, the program in BIN and a plain file.
    void pack(const std::string& fields) {
        write_file(dir / "setup.toml", "title = \"Frob 2 Setup\"\ndefault_dir = \"\\\\FROB\"\n"
                                       "completion_text = \"Frob was installed.\"\n"
                                       "failure_text = \"Frob was not installed.\"\n" +
                                           fields + R"(
[[file]]
source = "LICENSE.TXT"
[[file]]
source = "frobctl"
name = "BIN\\FROBCTL"
[[file]]
source = "notes.txt"
)");
        ProgramOptions options;
        options.arguments = {"pack", dir / "setup.toml", "-o", setup, "--stub", VANTREL_SFX};
        ProgramRun packed = run_program(VANTREL_TOOL, options);
        ASSERT_EQ(packed.exit_status, 0) << packed.err;
    }
    ProgramRun run(const std::string& keys, std::vector<std::string> arguments = {},
                   const std::string& status = "0") {
        ProgramOptions options;
        options.input = keys;
        options.arguments = std::move(arguments);
        options.working_directory = dir.path();
        options.environment = {"VANTREL_DRIVE_C=" + drive.path(), "FROB_STATUS=" + status};
        return run_program(setup, options);
    }
    bool installed(const std::string& name) { return file_exists(drive / ("frob/" + name)); }
    std::string ran() {
        pack::Bytes bytes = read_file(drive / "frob/ran.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    bool drive_empty() { return fs::is_empty(drive.path()); }
    TempDir dir;
    TempDir drive;
    std::string setup = dir / "setup";
};

const std::string licence_fields = "licence = \"LICENSE.TXT\"\n";
const std::string run_fields = "run = 'bin/frobctl --self-test \"two words\"'\n";

} // namespace

TEST_F(Author, ALicenceAcceptedInstalls) {
    pack(licence_fields);
    // A key at the intro, Escape to leave the pager, Yes, Enter at the prompt.
    ProgramRun result = run(std::string(" ") + escape + "y\r");
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "\n Frob was installed.\n");
    EXPECT_TRUE(installed("license.txt") && installed("bin/frobctl") && installed("notes.txt"));
}

TEST_F(Author, TheLicenceIsShownInThePagerThenAskedAbout) {
    pack(licence_fields);
    // The input ends in the pager, then at the question: each screen stays on standard output.
    ProgramRun pager = run(" ");
    EXPECT_EQ(pager.exit_status, 3);
    EXPECT_EQ(pager.out.substr(0, pager.out.find('\n', pager.out.find('\n') + 1)),
              " File Browser : Use \u2191/\u2193/Home/End/PgUp/PgDn to move\nThe terms of Frob.");
    ProgramRun question = run(std::string(" ") + escape);
    EXPECT_EQ(question.exit_status, 3);
    EXPECT_NE(question.out.find("Do you accept this licence [Yes/No]?"), std::string::npos)
        << question.out;
    EXPECT_TRUE(drive_empty());
}

TEST_F(Author, ALicenceRefusedEndsWithNothingWritten) {
    pack(licence_fields + run_fields);
    for (const std::string& answer : {std::string("n"), std::string("N"), std::string(escape)}) {
        ProgramRun result = run(std::string(" ") + escape + answer);
        EXPECT_EQ(result.exit_status, 1) << answer;
        EXPECT_EQ(result.out, "\n The installation was aborted.\n") << answer;
        EXPECT_TRUE(drive_empty()) << answer;
    }
}

TEST_F(Author, WithoutTheScreenTheLicenceMustBeAcceptedOnTheCommandLine) {
    pack(licence_fields);
    ProgramRun refused = run("", {"--target", drive / "frob"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, "This installation's licence, LICENSE.TXT, must be accepted: run "
                           "again with --accept.\n");
    EXPECT_TRUE(drive_empty()); // not even the target directory is made
    ProgramRun accepted = run("", {"--target", drive / "frob", "--accept", "-q"});
    EXPECT_EQ(accepted.exit_status, 0) << accepted.err;
    EXPECT_TRUE(installed("notes.txt"));
    // Listing and checking show nothing of it and need no acceptance.
    EXPECT_EQ(run("", {"--check", "-q"}).exit_status, 0);
    EXPECT_EQ(run("", {"--list"}).exit_status, 0);
}

TEST_F(Author, TheProgramRunsInTheDestinationAfterTheLastFile) {
    pack(run_fields);
    ProgramRun result = run(" \ry");
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(ran(), (drive / "frob") + "\n--self-test|two words|");
    // Its own output first, then the completion screen with the question and the outcome.
    EXPECT_EQ(result.out, "frobctl ran\n\n Frob was installed.\n\nRun BIN\\FROBCTL --self-test "
                          "\"two words\" now [Yes/No]? Yes\nBIN\\FROBCTL ended with status 0.\n");
}

TEST_F(Author, AProgramThatFailsEndsTheInstallerWithStatus4) {
    pack(run_fields);
    ProgramRun result = run(" \ry", {}, "3");
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_NE(result.out.find("BIN\\FROBCTL ended with status 3."), std::string::npos)
        << result.out;
    EXPECT_TRUE(installed("notes.txt")); // the files stay: the installation itself succeeded
    ProgramRun unattended = run("", {"--target", drive / "other"}, "5");
    EXPECT_EQ(unattended.exit_status, 4);
    EXPECT_NE(unattended.err.find("Running BIN\\FROBCTL --self-test \"two words\"\n"),
              std::string::npos)
        << unattended.err;
    EXPECT_NE(unattended.err.find("BIN\\FROBCTL ended with status 5.\n"), std::string::npos)
        << unattended.err;
    // Quiet, only the failure is told.
    ProgramRun quiet = run("", {"--target", drive / "third", "-q"}, "6");
    EXPECT_EQ(quiet.exit_status, 4);
    EXPECT_EQ(quiet.err, "BIN\\FROBCTL ended with status 6.\n");
}

TEST_F(Author, NoRunNoAnswerNoFailedInstallationNoForeignProgram) {
    pack(run_fields);
    // No at the question, --no-run without the screen.
    EXPECT_EQ(run(" \rn").exit_status, 0);
    EXPECT_FALSE(installed("ran.txt"));
    // Over the files just installed: with nobody to ask, the run is told what to do with them.
    ProgramRun no_run =
        run("", {"--target", drive / "frob", "--no-run", "-q", "--overwrite", "always"});
    EXPECT_EQ(no_run.exit_status, 0) << no_run.err;
    EXPECT_FALSE(installed("ran.txt"));
    // A file that cannot be written fails the installation: nothing runs after it.
    fs::remove_all(drive / "frob");
    fs::create_directories(drive / "frob/notes.txt");
    ProgramRun failed = run(" \ry "); // Yes to replace it, a key for the message
    EXPECT_EQ(failed.exit_status, 2) << failed.out;
    EXPECT_FALSE(installed("ran.txt"));
    // A program of the name that the destination already had, and kept, is not the payload's.
    fs::remove_all(drive / "frob");
    fs::create_directories(drive / "frob/bin");
    write_file(drive / "frob/bin/frobctl", std::string("#!/bin/sh\ntouch foreign.txt\n"));
    chmod((drive / "frob/bin/frobctl").c_str(), 0755);
    ProgramRun kept = run("", {"--target", drive / "frob", "--overwrite", "never"});
    EXPECT_EQ(kept.exit_status, 0) << kept.err;
    EXPECT_FALSE(installed("foreign.txt"));
    EXPECT_EQ(kept.err.find("Running"), std::string::npos) << kept.err;
    // Listing and checking never run it.
    EXPECT_EQ(run("", {"--check"}).exit_status, 0);
    EXPECT_EQ(run("", {"--list"}).exit_status, 0);
    EXPECT_FALSE(installed("ran.txt"));
}

TEST_F(Author, TheVersionAndTheFirstScreen) {
    pack("version = \"2.3.1\"\n");
    ProgramRun version = run("", {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "Vantrel 1.00\nFrob 2 Setup\nversion 2.3.1\n");
    // Without an intro of its own, the first screen names the installation and the keys.
    ProgramRun first = run("");
    EXPECT_EQ(first.exit_status, 3);
    EXPECT_NE(first.out.find("\u2551                        Frob 2 Setup"), std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("Version 2.3.1"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Press any key to begin the installation, Escape to leave."),
              std::string::npos)
        << first.out;
    EXPECT_EQ(run(escape).exit_status, 1);
}
