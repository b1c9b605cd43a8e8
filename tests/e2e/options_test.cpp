// The installer's own options, run as a script runs them: the real stub with a payload, its
// output, its exit status and what it left on disk.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string text(const pack::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string text_of_file(const std::string& path) {
    return text(read_file(path));
}

std::vector<std::string> entries_below(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small file system of its own, for a full disk or a read-only one; unmounted at the end.
class Mount {
public:
    Mount(const std::string& options) {
        mounted_ = mount("vantrel-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Mount() {
        if (mounted_) umount(dir_.path().c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

class Options : public ::testing::Test {
protected:
    static const std::vector<pack::EntryRecord>& entries() {
        static const std::vector<pack::EntryRecord> made = jlha_entries({
            {"README.TXT", sample_text(5000, 7), "Read me", 0x1CCF, 0x5000},
            {"BIG.DAT", sample_text(200000, 8), "The data", 0x2A21, 0x8C2F},
        });
        return made;
    }

    std::string make_installer(pack::HeaderFields header = sample_header(), int damaged = -1,
                               std::size_t cut = 0) {
        header.readme_name = "README.TXT";
        pack::Bytes payload = pack::payload_bytes(header, entries());
        if (damaged >= 0) {
            const pack::Bytes& stream = entries()[std::size_t(damaged)].stream;
            auto at = std::search(payload.begin(), payload.end(), stream.begin(), stream.end());
            payload[std::size_t(at - payload.begin()) + stream.size() / 2] ^= 0x55;
        }
        if (cut > 0) payload.resize(payload.size() - cut);
        std::string setup = dir / "setup";
        write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX), payload));
        chmod(setup.c_str(), 0755);
        return setup;
    }

    ProgramRun run(const std::string& setup, std::vector<std::string> arguments,
                   const std::string& keys = "", std::vector<std::string> environment = {}) {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.input = keys;
        options.working_directory = work.path();
        environment.insert(environment.begin(), "VANTREL_DRIVE_C=" + drive.path());
        options.environment = environment;
        return run_program(setup, options);
    }

    // Nothing may appear where the run works or installs when it was refused.
    void expect_nothing_written() {
        EXPECT_TRUE(entries_below(drive.path()).empty());
        EXPECT_TRUE(entries_below(work.path()).empty());
    }

    TempDir dir, drive, work;
};

TEST_F(Options, HelpAndVersionAnswerWithAndWithoutAPayload) {
    std::string bare = dir / "bare";
    write_file(bare, read_file(VANTREL_SFX));
    chmod(bare.c_str(), 0755);
    for (const std::string& setup : {make_installer(), bare}) {
        for (const char* help : {"--help", "-h"}) {
            ProgramRun result = run(setup, {help});
            EXPECT_EQ(result.exit_status, 0) << help;
            EXPECT_EQ(result.err, "");
            for (const char* part :
                 {"--list", "--check", "--target DIR", "--overwrite never|always", "--quiet, -q",
                  "Y, N or A", "Exit status", "VANTREL_DRIVE_C"})
                EXPECT_NE(result.out.find(part), std::string::npos) << part;
            EXPECT_EQ(result.out.find("/L"), std::string::npos); // DOS's forms only on DOS
        }
    }
    ProgramRun version = run(make_installer(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "Vantrel 1.00\nSample Setup\n");
    version = run(bare, {"--version"});
    EXPECT_EQ(version.out, "Vantrel 1.00\n");
    expect_nothing_written();
}

TEST_F(Options, ListShowsEveryFileAndTheTotals) {
    ProgramRun result = run(make_installer(), {"--list"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "        5,000  1994-06-15 10:00  README.TXT    Read me\n"
                          "      200,000  2001-01-01 17:33  BIG.DAT       The data\n"
                          "      205,000  2 files\n");
    EXPECT_EQ(result.err, "");
    expect_nothing_written();
}

// Names and descriptions come from the payload: printed, they must not steer the terminal; and
// a name the installer would refuse fails the check.
TEST_F(Options, NamesFromThePayloadAreShownSafelyAndCheckedAsTheInstallerWould) {
    pack::EntryRecord odd;
    odd.name = "A\x1b"
               "B.TXT";
    odd.description = "bell\x07 and \xDB";
    const pack::Bytes bytes = sample_text(300, 9);
    odd.stream = compress::encode_lh5(bytes);
    odd.uncompressed_size = std::uint32_t(bytes.size());
    odd.crc = compress::crc16(bytes);
    odd.file_date = 0x5A21;
    std::string setup = dir / "odd";
    write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX),
                                            pack::payload_bytes(sample_header(), {odd})));
    chmod(setup.c_str(), 0755);
    ProgramRun list = run(setup, {"--list"});
    EXPECT_EQ(list.exit_status, 0);
    EXPECT_EQ(list.out, "          300  2025-01-01 00:00  A?B.TXT       bell? and \u2588\n"
                        "          300  1 file\n");
    ProgramRun check = run(setup, {"--check"});
    EXPECT_EQ(check.exit_status, 2);
    EXPECT_EQ(check.err, "A?B.TXT is not a valid file name.\n");
    EXPECT_EQ(check.out, "");
}

TEST_F(Options, ListAndCheckOfAnIncompleteOrMissingPayloadFail) {
    std::string bare = dir / "bare";
    write_file(bare, read_file(VANTREL_SFX));
    chmod(bare.c_str(), 0755);
    struct Case {
        std::string setup;
        std::string error;
    };
    for (const char* option : {"--list", "--check"}) {
        for (const Case& c : {Case{make_installer(sample_header(), -1, 1000),
                                   "The installation file is incomplete.\n"},
                              Case{bare, "vantrel-sfx: this program carries no installation\n"}}) {
            ProgramRun result = run(c.setup, {option});
            EXPECT_EQ(result.exit_status, 2) << option;
            EXPECT_EQ(result.err, c.error) << option;
        }
    }
    // A header cut short: none of it can be trusted. The whole-file check (not --list's) finds
    // the cut before the header is read.
    std::string setup = dir / "short";
    pack::Bytes cut = pack::payload_bytes(sample_header(), {});
    cut.resize(100);
    write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX), cut));
    chmod(setup.c_str(), 0755);
    const std::vector<std::string> runs[] = {{"--list"}, {"--check"}, {"--target", work / "app"}};
    for (const std::vector<std::string>& arguments : runs) {
        ProgramRun result = run(setup, arguments);
        EXPECT_EQ(result.exit_status, 2) << arguments[0];
        EXPECT_EQ(result.err, arguments[0] == "--list" ? "The installation file is damaged.\n"
                                                       : "The installation file is incomplete.\n")
            << arguments[0];
    }
    expect_nothing_written();
}

TEST_F(Options, CheckNamesEachDamagedFileAndWritesNothing) {
    ProgramRun good = run(make_installer(), {"--check"});
    EXPECT_EQ(good.exit_status, 0);
    EXPECT_EQ(good.out, "README.TXT ... ok\nBIG.DAT ... ok\n");
    EXPECT_EQ(good.err, "");
    ProgramRun quiet = run(make_installer(), {"--check", "-q"});
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");

    for (const char* q : {"", "--quiet"}) {
        std::vector<std::string> arguments = {"--check"};
        if (q[0] != '\0') arguments.push_back(q);
        ProgramRun damaged = run(make_installer(sample_header(), 0), arguments);
        EXPECT_EQ(damaged.exit_status, 2) << q;
        EXPECT_EQ(damaged.err, "README.TXT is damaged.\n") << q;
        EXPECT_EQ(damaged.out, q[0] == '\0' ? "BIG.DAT ... ok\n" : "") << q;
    }
    expect_nothing_written();
}

TEST_F(Options, WrongOptionsAreRefusedAndNothingIsWritten) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"--bogus"}, "vantrel-sfx: unknown option --bogus; try --help\n"},
        {{"words", "--target=x"}, "vantrel-sfx: unknown option --target=x; try --help\n"},
        {{"--target"}, "vantrel-sfx: --target needs a value; try --help\n"},
        // An option's word is no destination, and two destinations are one too many.
        {{"--target", "--"}, "vantrel-sfx: --target needs a value; try --help\n"},
        {{"--target", "--quiet"}, "vantrel-sfx: --target needs a value; try --help\n"},
        {{"--target", "a", "--target", "b"}, "vantrel-sfx: --target is given twice; try --help\n"},
        {{"--target", "x", "--overwrite", "ask"},
         "vantrel-sfx: --overwrite takes never or always; try --help\n"},
        {{"--overwrite", "always"}, "vantrel-sfx: --overwrite needs --target; try --help\n"},
        {{"--list", "--check"}, "vantrel-sfx: --check cannot go with another action; try --help\n"},
        {{"--target", "x", "--list"},
         "vantrel-sfx: --list cannot go with another action; try --help\n"},
    };
    for (const Case& c : cases) {
        ProgramRun result = run(make_installer(), c.arguments, " \r\x1b");
        EXPECT_EQ(result.exit_status, 2) << c.arguments[0];
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
    expect_nothing_written();
}

TEST_F(Options, TargetInstallsIntoANewFolderWithoutTheScreen) {
    std::string target = work / "new/levels/app";
    ProgramRun result = run(make_installer(), {"--target", target});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, ""); // no screen, no read-me
    EXPECT_EQ(result.err, "README.TXT ... 5,000 bytes\nBIG.DAT ... 200,000 bytes\n"
                          "Sample was installed.\n");
    EXPECT_EQ(read_file(target + "/readme.txt"), sample_text(5000, 7));
    EXPECT_EQ(read_file(target + "/big.dat"), sample_text(200000, 8));
    struct stat info {};
    ASSERT_EQ(stat((target + "/big.dat").c_str(), &info), 0);
    struct tm when {};
    localtime_r(&info.st_mtime, &when);
    EXPECT_EQ(when.tm_year, 101);
    EXPECT_EQ(when.tm_hour, 17);
    EXPECT_TRUE(entries_below(drive.path()).empty());

    // Quiet: nothing but errors.
    ProgramRun quiet = run(make_installer(), {"-q", "--target", work / "second"});
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(read_file(work / "second/big.dat"), sample_text(200000, 8));
}

TEST_F(Options, TargetOverExistingFilesFollowsThePolicy) {
    struct Case {
        std::uint16_t payload_mode; // 0 never, 1 always, 2 ask
        std::vector<std::string> option;
        bool replaced;
    };
    const Case cases[] = {
        {0, {}, false},
        {2, {}, false}, // nobody to ask: kept
        {7, {}, false}, // a policy this installer does not know: kept, the new files written
        {1, {}, true},
        {0, {"--overwrite", "always"}, true},
        {2, {"--overwrite", "always"}, true},
        {1, {"--overwrite", "never"}, false},
    };
    for (const Case& c : cases) {
        TempDir target;
        write_file(target / "README.TXT", std::string("mine"));
        pack::HeaderFields header = sample_header();
        header.overwrite_mode = c.payload_mode;
        std::vector<std::string> arguments = {"--target", target.path()};
        arguments.insert(arguments.end(), c.option.begin(), c.option.end());
        ProgramRun result = run(make_installer(header), arguments);
        SCOPED_TRACE(std::to_string(c.payload_mode) + (c.option.empty() ? "" : c.option[1]));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        // Matched whatever its case, as DOS names are.
        EXPECT_EQ(entries_below(target.path()),
                  (std::vector<std::string>{"README.TXT", "big.dat"}));
        EXPECT_EQ(text(read_file(target / "README.TXT")),
                  c.replaced ? text(sample_text(5000, 7)) : "mine");
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
                  c.replaced ? "README.TXT ... 5,000 bytes" : "README.TXT exists and was kept.");
    }
}

// The payload says ask and a user is at the terminal: each question is a line on standard
// error, answered with one key (others are passed over).
TEST_F(Options, TargetAsksAtATerminal) {
    pack::HeaderFields header = sample_header();
    header.overwrite_mode = 2;
    std::string setup = make_installer(header);
    write_file(work / "readme.txt", std::string("mine"));
    write_file(work / "BIG.DAT", std::string("old"));
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave_name = ptsname(master);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        dup2(slave, 0);
        dup2(err[1], 1);
        dup2(err[1], 2);
        close(err[0]);
        execl(setup.c_str(), "setup", "--target", work.path().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    std::string text;
    // Waits for the n-th question before it answers: keys typed before the run takes the
    // terminal's input are flushed.
    auto answer_question = [&](std::size_t n, const std::string& keys) {
        for (;;) {
            std::size_t questions = 0;
            for (std::size_t at = 0; (at = text.find("[Yes/No/Always]?", at)) != std::string::npos;
                 ++at)
                ++questions;
            if (questions >= n) break;
            pollfd fd{err[0], POLLIN, 0};
            ASSERT_GT(poll(&fd, 1, 20000), 0) << "no question came: " << text;
            char buffer[512];
            ssize_t got = read(err[0], buffer, sizeof buffer);
            ASSERT_GT(got, 0) << text;
            text.append(buffer, std::size_t(got));
        }
        // Keys count once the run reads the terminal without echo; the pty's two sides share
        // the one set of modes.
        for (int tries = 0;; ++tries) {
            termios modes{};
            ASSERT_EQ(tcgetattr(master, &modes), 0);
            if ((modes.c_lflag & ECHO) == 0) break;
            ASSERT_LT(tries, 2000) << "the run never took the terminal's input";
            usleep(10000);
        }
        ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
    };
    answer_question(1, "xn");
    answer_question(2, "a");
    char buffer[512];
    for (pollfd fd{err[0], POLLIN, 0}; poll(&fd, 1, 20000) > 0;) {
        ssize_t got = read(err[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    close(err[0]);
    kill(pid, SIGKILL); // only if it still waits: the texts below then say where
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, "README.TXT exists. Overwrite it [Yes/No/Always]?\n"
                    "README.TXT exists and was kept.\n"
                    "BIG.DAT exists. Overwrite it [Yes/No/Always]?\n"
                    "BIG.DAT ... 200,000 bytes\n"
                    "Sample was installed.\n");
    EXPECT_EQ(text_of_file(work / "readme.txt"), "mine");
    EXPECT_EQ(read_file(work / "BIG.DAT"), sample_text(200000, 8));
}

TEST_F(Options, TargetOntoAFullFileSystem) {
    Mount small("size=64k");
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    write_file(small / "big.dat", std::string("the old file"));
    // Refused before anything is written: the payload declares more than there is.
    ProgramRun refused = run(make_installer(), {"--target", small.path(), "--overwrite", "always"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, "That drive doesn't have enough free space.\n");
    EXPECT_EQ(entries_below(small.path()), std::vector<std::string>{"big.dat"});
    // Levels it made for the destination are taken back, as the screen's prompt takes them;
    // one that stood before stays.
    make_dirs(small / "there");
    ProgramRun deeper = run(make_installer(), {"--target", small / "there/new/newer"});
    EXPECT_EQ(deeper.exit_status, 2);
    EXPECT_EQ(deeper.err, "That drive doesn't have enough free space.\n");
    EXPECT_EQ(entries_below(small.path()), (std::vector<std::string>{"big.dat", "there"}));
    fs::remove(small / "there");

    // A payload that understates its size runs out of room while writing.
    pack::HeaderFields header = sample_header();
    header.total_size = 1000;
    ProgramRun full =
        run(make_installer(header), {"--target", small.path(), "--overwrite", "always"});
    EXPECT_EQ(full.exit_status, 2);
    EXPECT_EQ(full.err, "README.TXT ... 5,000 bytes\nBIG.DAT could not be written.\n"
                        "Sample was not installed.\n");
    EXPECT_EQ(text(read_file(small / "big.dat")), "the old file");
    EXPECT_EQ(entries_below(small.path()), (std::vector<std::string>{"big.dat", "readme.txt"}));
}

TEST_F(Options, TargetIntoAnUnwritableFolder) {
    Mount read_only("ro,size=1m");
    if (!read_only.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ProgramRun below = run(make_installer(), {"--target", read_only / "sub"});
    EXPECT_EQ(below.exit_status, 2);
    EXPECT_EQ(below.err, "That drive and directory is invalid: " + (read_only / "sub") + "\n");
    ProgramRun into = run(make_installer(), {"--target", read_only.path()});
    EXPECT_EQ(into.exit_status, 2);
    EXPECT_EQ(into.err, "README.TXT could not be written.\nBIG.DAT could not be written.\n"
                        "Sample was not installed.\n");
    EXPECT_TRUE(entries_below(read_only.path()).empty());
    // A file where the folder should be.
    write_file(work / "file", std::string("x"));
    ProgramRun file = run(make_installer(), {"--target", work / "file/app"});
    EXPECT_EQ(file.exit_status, 2);
    EXPECT_EQ(file.err, "That drive and directory is invalid: " + (work / "file/app") + "\n");
}

TEST_F(Options, ADriveVariableThatNamesNoDirectoryIsRefused) {
    write_file(dir / "plain", std::string("x"));
    struct Case {
        std::string variable;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"VANTREL_DRIVE_C=" + (dir / "typo"), {}},
        {"VANTREL_DRIVE_D=" + (dir / "plain"), {}},
        {"VANTREL_DRIVE_C=" + (dir / "typo"), {"--target", work / "app"}},
    };
    for (const Case& c : cases) {
        ProgramRun result = run(make_installer(), c.arguments, " \r\x1b", {c.variable});
        EXPECT_EQ(result.exit_status, 2) << c.variable;
        EXPECT_EQ(result.err, "vantrel-sfx: " + c.variable + " is not an existing directory\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(file_exists(dir / "typo"));
        EXPECT_TRUE(entries_below(work.path()).empty());
    }
}

TEST_F(Options, AHeadlessScreenRunNamesADamagedFileOnStandardError) {
    // Intro, Enter at the prompt, a key for the damage message, Escape to leave the read-me.
    ProgramRun result = run(make_installer(sample_header(), 1), {}, " \r \x1b");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "BIG.DAT is damaged and was not installed.\n");
    EXPECT_NE(result.out.find("Sample was not installed."), std::string::npos);
}

} // namespace
