// The real installer run without a terminal: keys piped in, the final screen on standard output.
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Runs the real stub with keys from a pipe or a pseudo-terminal and checks the exit status, the
// last screen on standard output and the messages on standard error. A test builds a payload,
// make_installer joins it to the stub that SetUp has read, and run feeds it the keys with drive C
// mapped to a temporary directory. The header comes from readable_header, whose intro picture has
// a known text form in intro_text, so a run that stops at the intro can be compared exactly.
// Expected statuses are 0 for success, 1 for an abort at the intro, 2 for a failed or declined
// installation and 3 for input that ends too early.
class Headless : public ::testing::Test {
protected:
    void SetUp() override { stub = read_file(VANTREL_SFX); }

    std::string make_installer(const pack::Bytes& payload) {
        // The path is the same on each call, so a new installer replaces the one before it in the
        // same test.
        std::string setup = dir / "setup";
        write_file(setup, pack::installer_bytes(stub, payload));
        chmod(setup.c_str(), 0755);
        return setup;
    }

    static pack::HeaderFields readable_header() {
        pack::HeaderFields header = sample_header();
        header.intro_screen.fill(0);
        const std::string text = "INTRO PICTURE";
        // The screen is 80 by 25 cells of two bytes, 4000 in all: the character at the even
        // offset, its attribute at the odd one.
        for (std::size_t i = 0; i < 4000; i += 2) header.intro_screen[i + 1] = 0x1F;
        // Row 5, column 10, both counted from 0: the first letter goes to byte (5 * 80 + 10) * 2 =
        // 820.
        for (std::size_t i = 0; i < text.size(); ++i)
            header.intro_screen[(5 * 80 + 10 + i) * 2] = std::uint8_t(text[i]);
        header.intro_screen[(6 * 80 + 10) * 2] = 0xC9; // code page 437 glyphs come out as UTF-8
        header.intro_screen[(6 * 80 + 11) * 2] = 0xB1;
        return header;
    }

    ProgramRun run(const std::string& setup, const std::string& keys) {
        ProgramOptions options;
        options.input = keys;
        options.working_directory = dir.path();
        options.environment = {"VANTREL_DRIVE_C=" + drive.path()};
        return run_program(setup, options);
    }

    TempDir dir;
    TempDir drive;
    pack::Bytes stub;
    // The text form of readable_header's picture: five empty rows, then ten blanks before the
    // words. Zero cells count as blanks, and blanks at the end of a row and empty rows at the
    // bottom are dropped. It must change together with the picture.
    const std::string intro_text = "\n\n\n\n\n          INTRO PICTURE\n          \u2554\u2592\n";
};

TEST_F(Headless, EscapeAtTheIntroAborts) {
    ProgramRun result = run(make_installer(pack::payload_bytes(readable_header(), {})), "\x1b");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "\n The installation was aborted.\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(Headless, AnyOtherKeyGoesOnToTheDestination) {
    // The first key leaves the intro and the added Enter accepts the destination. A payload
    // without entries still counts as installed.
    for (std::string key : {" ", "\r", "y"}) {
        ProgramRun result =
            run(make_installer(pack::payload_bytes(readable_header(), {})), key + "\r");
        EXPECT_EQ(result.exit_status, 0) << key;
        // The percent sequences must come out unchanged, which they would not if the text were
        // used as a printf format.
        EXPECT_EQ(result.out, "\n Sample was installed.\nFirst line 100%\nSecond %s %d line\n");
        EXPECT_EQ(result.err, "");
    }
}

// A word the installer does not know ends the run before the screen starts: nothing is shown
// and no key is read.
TEST_F(Headless, WordsThatAreNoOptionsAreRefused) {
    ProgramOptions options;
    options.input = " \r";
    options.arguments = {"install", "/tmp/elsewhere", "-x"};
    ProgramRun result =
        run_program(make_installer(pack::payload_bytes(readable_header(), {})), options);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vantrel-sfx: unknown option install; try --help\n");
}

TEST_F(Headless, TheEndOfInputShowsWhereTheRunStopped) {
    ProgramRun result = run(make_installer(pack::payload_bytes(readable_header(), {})), "");
    // Status 3 sets an input that ran out apart from Escape at the intro, which gives 1.
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.out, intro_text);
    EXPECT_EQ(result.err, "vantrel-sfx: the input ended before the installation was finished\n");
}

TEST_F(Headless, TheStubAloneSaysItCarriesNoInstallation) {
    std::string bare = dir / "bare";
    write_file(bare, stub);
    chmod(bare.c_str(), 0755);
    ProgramRun result = run(bare, "\x1b");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vantrel-sfx: this program carries no installation\n");
}

TEST_F(Headless, AFullInstallation) {
    pack::HeaderFields header = readable_header();
    // The DOS path becomes apps/demo below the mapped drive, in lower case and with both folders
    // created.
    header.default_dir = "\\APPS\\DEMO";
    header.readme_name = "README.TXT";
    std::vector<pack::EntryRecord> entries = jlha_entries({
        {"README.TXT", sample_text(5000, 7), "Read me"},
        {"PROGRAM.DAT", sample_text(40000, 8), "The program"},
    });
    // Intro, Enter at the prompt, Escape to leave the read-me.
    ProgramRun result = run(make_installer(pack::payload_bytes(header, entries)), " \r\x1b");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\n Sample was installed.\nFirst line 100%\nSecond %s %d line\n");
    EXPECT_EQ(read_file(drive / "apps/demo/readme.txt"), sample_text(5000, 7));
    EXPECT_EQ(read_file(drive / "apps/demo/program.dat"), sample_text(40000, 8));
}

TEST_F(Headless, EscapeAtThePromptIsNotInstalled) {
    ProgramRun result = run(make_installer(pack::payload_bytes(readable_header(), {})), " \x1b");
    // Declining here gives 2, while the same key at the intro gives 1.
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "\n Sample was not installed.\n");
}

TEST_F(Headless, AHeaderCutShortIsReportedAsIncomplete) {
    pack::Bytes payload = pack::payload_bytes(readable_header(), {});
    payload.resize(100);
    ProgramRun result = run(make_installer(payload), " ");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "\n The installation file is incomplete.\n");
    EXPECT_EQ(result.err, "The installation file is incomplete.\n");
}

TEST_F(Headless, ASignalAtTheIntroEndsTheRunByThatSignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ProgramOptions options;
        options.keep_input_open = true;
        options.signal_when_waiting = true;
        options.signal_to_send = sig;
        ProgramRun result =
            run_program(make_installer(pack::payload_bytes(readable_header(), {})), options);
        EXPECT_EQ(result.signal, sig);
        EXPECT_EQ(result.out, intro_text) << sig;
    }
}

} // namespace

TEST_F(Headless, ATerminalThatGoesAwayEndsTheRunWithStatus3) {
    // Keys from a terminal whose other side closes: reading it fails (EIO or end of file).
    std::string setup = make_installer(pack::payload_bytes(readable_header(), {}));
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave_name = ptsname(master);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(master); // held here, it would keep the terminal there
        setsid();      // the pty opened below is standard input, not a controlling terminal
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        dup2(slave, 0);
        dup2(out[1], 1);
        close(out[0]);
        setenv("VANTREL_DRIVE_C", drive.path().c_str(), 1);
        execl(setup.c_str(), "setup", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // At the intro, waiting for a key: the run reads the terminal without echo from its first
    // key on, and the pty's two sides share the one set of modes.
    for (int tries = 0;; ++tries) {
        termios modes{};
        ASSERT_EQ(tcgetattr(master, &modes), 0);
        if ((modes.c_lflag & ECHO) == 0) break;
        ASSERT_LT(tries, 2000) << "the run never took the terminal's input";
        usleep(10000);
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(text, intro_text); // the screen it stopped at
}
