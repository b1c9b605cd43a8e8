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
#include "pack/folders.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the installer with command line options and checks its output, exit status and the files it
// leaves on disk. The Options fixture builds installers from two shared entries, on request with
// one damaged or the end cut off, and runs them with separate directories for the installer, drive
// C and the working directory. Because the installer is kept apart, the other two must stay empty
// after a refused run. Most tests go through run, while the overwrite questions need a
// pseudo-terminal and a child process of their own. The tests for full and read-only disks mount a
// small tmpfs and are skipped where that is not possible.
std::string text(const pack::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// For tests in which a local variable called text hides the function above.
std::string text_of_file(const std::string& path) {
    return text(read_file(path));
}

// Lists folders as well as files, relative to root. Sorted, because directory iteration has no
// fixed order and the tests compare whole lists.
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
        // Mounting usually needs privileges. A failure is only recorded, so each test must ask
        // mounted() before it uses the path and skip if it is false.
        mounted_ = mount("vantrel-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Mount() {
        // This body runs before dir_ is destroyed, so the file system is gone by the time the
        // temporary directory is removed.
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
        // Compressed once and shared by the tests. The last two numbers are a DOS date and time:
        // 0x1CCF holds year 14 after 1980, month 6 and day 15, and 0x5000 holds hour 10, listed as
        // 1994-06-15 10:00. In the same way 0x2A21 and 0x8C2F give 2001-01-01 17:33.
        static const std::vector<pack::EntryRecord> made = jlha_entries({
            {"README.TXT", sample_text(5000, 7), "Read me", 0x1CCF, 0x5000},
            {"BIG.DAT", sample_text(200000, 8), "The data", 0x2A21, 0x8C2F},
        });
        return made;
    }

    // damaged is the index of the entry to spoil, or -1 for none, and cut is the number of bytes
    // to take off the end. The installer always goes to the same path, so a later call replaces an
    // earlier one.
    std::string make_installer(pack::HeaderFields header = sample_header(), int damaged = -1,
                               std::size_t cut = 0) {
        header.readme_name = "README.TXT";
        pack::Bytes payload = pack::payload_bytes(header, entries());
        if (damaged >= 0) {
            const pack::Bytes& stream = entries()[std::size_t(damaged)].stream;
            // The payload has to contain the entry's compressed stream unchanged and in one piece,
            // as the result of the search is used without a test for the end.
            auto at = std::search(payload.begin(), payload.end(), stream.begin(), stream.end());
            // XOR with a value other than zero is sure to change the byte. The middle of the
            // stream is hit, so the header and the other entry stay intact.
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
        // Put in front so that a caller's own VANTREL_DRIVE_C comes later. The test of wrong drive
        // variables expects that later value to be the one used.
        environment.insert(environment.begin(), "VANTREL_DRIVE_C=" + drive.path());
        options.environment = environment;
        return run_program(setup, options);
    }

    // Nothing may appear where the run works or installs when it was refused.
    void expect_nothing_written() {
        EXPECT_TRUE(entries_below(drive.path()).empty());
        EXPECT_TRUE(entries_below(work.path()).empty());
    }

    // dir holds the installers and is left out of expect_nothing_written, which needs drive and
    // work to start empty.
    TempDir dir, drive, work;
};

TEST_F(Options, HelpAndVersionAnswerWithAndWithoutAPayload) {
    std::string bare = dir / "bare";
    write_file(bare, read_file(VANTREL_SFX));
    chmod(bare.c_str(), 0755);
    // Both forms must answer, so help cannot depend on reading a payload.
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
    // The second line is the payload's title, which the stub alone does not have.
    EXPECT_EQ(version.out, "Vantrel 1.00\nSample Setup\n");
    version = run(bare, {"--version"});
    EXPECT_EQ(version.out, "Vantrel 1.00\n");
    expect_nothing_written();
}

TEST_F(Options, ListShowsEveryFileAndTheTotals) {
    ProgramRun result = run(make_installer(), {"--list"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // Sizes are right-aligned in 13 columns, and the last line gives the sum, 5,000 + 200,000.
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
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the B
    // would become part of the escape.
    odd.name = "A\x1b"
               "B.TXT";
    odd.description = "bell\x07 and \xDB";
    const pack::Bytes bytes = sample_text(300, 9);
    odd.stream = compress::encode_lh5(bytes);
    odd.uncompressed_size = std::uint32_t(bytes.size());
    // The checksum covers the uncompressed bytes. With the size and the stream correct too, the
    // name is the only thing the check can object to.
    odd.crc = compress::crc16(bytes);
    odd.file_date = 0x5A21;
    std::string setup = dir / "odd";
    write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX),
                                            pack::payload_bytes(sample_header(), {odd})));
    chmod(setup.c_str(), 0755);
    ProgramRun list = run(setup, {"--list"});
    EXPECT_EQ(list.exit_status, 0);
    // Control characters become question marks, while the code page 437 byte 0xDB is a printable
    // block and comes out as UTF-8. A single entry is counted as "1 file".
    EXPECT_EQ(list.out, "          300  2025-01-01 00:00  A?B.TXT       bell? and \u2588\n"
                        "          300  1 file\n");
    ProgramRun check = run(setup, {"--check"});
    // The name alone fails the check, and no "ok" line is printed for the entry although its data
    // is intact.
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

    // The empty string stands for a run without the option. It is not passed on, since it would be
    // an argument of its own.
    for (const char* q : {"", "--quiet"}) {
        std::vector<std::string> arguments = {"--check"};
        if (q[0] != '\0') arguments.push_back(q);
        ProgramRun damaged = run(make_installer(sample_header(), 0), arguments);
        EXPECT_EQ(damaged.exit_status, 2) << q;
        EXPECT_EQ(damaged.err, "README.TXT is damaged.\n") << q;
        // The first entry is damaged and the second is still checked. --quiet drops the "ok" line
        // but keeps the error.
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
        // A word that is no option is a mistake too: a single dash, a bare word, a DOS form.
        {{"-y", "-x"}, "vantrel-sfx: unknown option -x; try --help\n"},
        {{"-t", "dir"}, "vantrel-sfx: unknown option -t; try --help\n"},
        {{"x"}, "vantrel-sfx: unknown option x; try --help\n"},
        {{"words", "--target=x"}, "vantrel-sfx: unknown option words; try --help\n"},
        {{"/S"}, "vantrel-sfx: unknown option /S; try --help\n"},
        {{"-"}, "vantrel-sfx: unknown option -; try --help\n"},
        {{"--list", "--", "x"}, "vantrel-sfx: nothing may follow --: x; try --help\n"},
        {{"--", "--list"}, "vantrel-sfx: nothing may follow --: --list; try --help\n"},
        {{"--target"}, "vantrel-sfx: --target needs a value; try --help\n"},
        {{"--target="}, "vantrel-sfx: --target needs a value; try --help\n"},
        {{"--target", "--"}, "vantrel-sfx: --target needs a value; try --help\n"},
        {{"--target", "a", "--target", "b"}, "vantrel-sfx: --target is given twice; try --help\n"},
        {{"--target=a", "--target=a"}, "vantrel-sfx: --target is given twice; try --help\n"},
        {{"--list=x"}, "vantrel-sfx: --list takes no value; try --help\n"},
        {{"--targets=x"}, "vantrel-sfx: unknown option --targets=x; try --help\n"},
        // An option's word is no destination.
        {{"--target", "--quiet"}, "vantrel-sfx: --target needs a value; try --help\n"},
        {{"--target", "x", "--overwrite", "ask"},
         "vantrel-sfx: --overwrite takes never or always; try --help\n"},
        {{"--target", "x", "--overwrite=ask"},
         "vantrel-sfx: --overwrite takes never or always; try --help\n"},
        {{"--yes", "--overwrite=never", "--overwrite", "always"},
         "vantrel-sfx: --overwrite is given twice; try --help\n"},
        {{"--overwrite", "always"},
         "vantrel-sfx: --overwrite needs --target or --yes; try --help\n"},
        {{"--list", "--check"}, "vantrel-sfx: --check cannot go with another action; try --help\n"},
        {{"--target", "x", "--list"},
         "vantrel-sfx: --list cannot go with another action; try --help\n"},
        {{"--info", "-y"}, "vantrel-sfx: --yes cannot go with another action; try --help\n"},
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
                          "Sample was installed.\n2 files installed, 0 kept, 0 not installed.\n");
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
        {1, {}, true},
        {2, {"--overwrite", "never"}, false},
        {7, {"--overwrite=never"}, false}, // a policy this installer does not know: as ask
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
        SCOPED_TRACE(std::to_string(c.payload_mode) + (c.option.empty() ? "" : c.option.back()));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        // Matched whatever its case, as DOS names are.
        EXPECT_EQ(entries_below(target.path()),
                  (std::vector<std::string>{"README.TXT", "big.dat"}));
        EXPECT_EQ(text(read_file(target / "README.TXT")),
                  c.replaced ? text(sample_text(5000, 7)) : "mine");
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
                  c.replaced ? "README.TXT ... 5,000 bytes" : "README.TXT exists and was kept.");
        // The last line says what became of every file, so a script can tell an upgrade that
        // kept the old files from one that replaced them.
        EXPECT_NE(result.err.find(c.replaced ? "\n2 files installed, 0 kept, 0 not installed.\n"
                                             : "\n1 file installed, 1 kept, 0 not installed.\n"),
                  std::string::npos)
            << result.err;
    }
}

// The payload says ask (or a mode this installer takes as ask) and nobody can answer: a file
// that exists stops the run before any file is written, named with the way out.
TEST_F(Options, AnUpgradeThatCannotAskStopsBeforeWriting) {
    for (std::uint16_t payload_mode : {2, 7}) {
        for (const char* form : {"--target", "--yes"}) {
            SCOPED_TRACE(std::to_string(payload_mode) + form);
            TempDir target;
            std::string destination = form[2] == 't' ? target.path() : drive / "sample";
            make_dirs(destination);
            write_file(destination + "/BIG.DAT", std::string("mine"));
            pack::HeaderFields header = sample_header();
            header.overwrite_mode = payload_mode;
            std::vector<std::string> arguments = {form};
            if (form[2] == 't') arguments.push_back(destination);
            ProgramRun result = run(make_installer(header), arguments);
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.err, "BIG.DAT exists: say --overwrite always or --overwrite never\n"
                                  "0 files installed, 0 kept, 2 not installed.\n");
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(entries_below(destination), std::vector<std::string>{"BIG.DAT"});
            EXPECT_EQ(text_of_file(destination + "/BIG.DAT"), "mine");
            // Quiet: the error stays, the summary goes.
            arguments.push_back("-q");
            result = run(make_installer(header), arguments);
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.err, "BIG.DAT exists: say --overwrite always or --overwrite never\n");
        }
    }
    // Nothing there yet: the same payload installs.
    pack::HeaderFields header = sample_header();
    header.overwrite_mode = 2;
    TempDir fresh;
    ProgramRun result = run(make_installer(header), {"--target", fresh.path()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(entries_below(fresh.path()), (std::vector<std::string>{"big.dat", "readme.txt"}));
}

// Every option with a value takes it after '=' too, and "--" ends the options.
TEST_F(Options, ValuesAfterAnEqualsSignAndTheEndOfTheOptions) {
    std::string target = work / "app";
    ProgramRun result = run(make_installer(), {"--target=" + target, "--overwrite=always", "--"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(target + "/big.dat"), sample_text(200000, 8));
    write_file(target + "/readme.txt", std::string("mine"));
    result = run(make_installer(), {"-q", "--overwrite=never", "--target", target});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(text_of_file(target + "/readme.txt"), "mine");
    // A value may itself begin with a dash, but "--" is never one.
    result = run(make_installer(), {"--target", "-dir", "-q"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(file_exists(work / "-dir/big.dat"));
    result = run(make_installer(), {"--list", "--"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.out.find("2 files"), std::string::npos);
}

// --yes installs where the prompt would offer (C: and the payload's directory), without the
// screen; with --target it adds nothing.
TEST_F(Options, YesInstallsIntoTheOfferedDestination) {
    for (const char* yes : {"--yes", "-y"}) {
        TempDir c_drive;
        ProgramRun result = run(make_installer(), {yes}, "", {"VANTREL_DRIVE_C=" + c_drive.path()});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "README.TXT ... 5,000 bytes\nBIG.DAT ... 200,000 bytes\n"
                  "Sample was installed.\n2 files installed, 0 kept, 0 not installed.\n");
        EXPECT_EQ(read_file(c_drive / "sample/big.dat"), sample_text(200000, 8));
    }
    std::string target = work / "app";
    ProgramRun both = run(make_installer(), {"-y", "--target", target, "-q"});
    EXPECT_EQ(both.exit_status, 0) << both.err;
    EXPECT_EQ(read_file(target + "/big.dat"), sample_text(200000, 8));
    EXPECT_TRUE(entries_below(drive.path()).empty());
    // The offered destination is checked as the prompt checks it: a device is no folder.
    pack::HeaderFields header = sample_header();
    header.default_dir = "\\CON\\X";
    ProgramRun device = run(make_installer(header), {"--yes"});
    EXPECT_EQ(device.exit_status, 2);
    EXPECT_EQ(device.err, "That drive and directory is invalid: C:\\CON\\X: not a DOS 8.3 name\n"
                          "0 files installed, 0 kept, 2 not installed.\n");
    EXPECT_TRUE(entries_below(drive.path()).empty());
}

// A payload with a host destination for Linux (its section of the folder table).
std::string make_host_installer(const std::string& dir, const std::string& destination,
                                const std::vector<pack::EntryRecord>& files) {
    pack::HeaderFields header = sample_header();
    header.readme_name = "README.TXT";
    pack::TableSections sections;
    sections["dest"] = pack::Bytes(destination.begin(), destination.end());
    std::string setup = dir + "/host-setup";
    write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX),
                                            pack::payload_bytes(header, pack::with_folder_table(
                                                                            files, {}, sections))));
    chmod(setup.c_str(), 0755);
    return setup;
}

// The host path the payload gives is what --yes takes and the prompt offers: "~" and $HOME from
// the home directory, each missing level made, letters as typed.
TEST_F(Options, AHostDestinationForLinux) {
    TempDir home;
    const std::string home_setting = "HOME=" + home.path();
    struct Case {
        std::string destination;
        std::string installed; // below the home directory
    };
    const Case cases[] = {
        {"~/.local/opt/Frob-Ctl", ".local/opt/Frob-Ctl"},
        {"$HOME/apps/frob", "apps/frob"},
        {"${HOME}/x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        std::string setup = make_host_installer(dir.path(), c.destination, entries());
        ProgramRun result = run(setup, {"--yes"}, "", {home_setting});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(home / (c.installed + "/big.dat")), sample_text(200000, 8));
        EXPECT_TRUE(entries_below(drive.path()).empty()); // not drive C:
    }
    // An absolute one; and --target still says where, whatever the payload offers.
    std::string absolute = work / "opt/frob";
    ProgramRun result = run(make_host_installer(dir.path(), absolute, entries()), {"-y", "-q"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(file_exists(absolute + "/readme.txt"));
    result = run(make_host_installer(dir.path(), absolute, entries()),
                 {"--target", work / "elsewhere", "-q"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(file_exists(work / "elsewhere/readme.txt"));

    // The screen offers it: Enter there installs into it, the read-me shown from it.
    std::string setup = make_host_installer(dir.path(), "~/screen/Frob", entries());
    result = run(setup, {}, " \r\x1b", {home_setting});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(file_exists(home / "screen/Frob/big.dat"));
    // The prompt as the input leaves it: the host path as given.
    result = run(setup, {}, " ", {home_setting});
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_NE(result.out.find("~/screen/Frob"), std::string::npos) << result.out;
    // Typed: '/', '.', lower case and long names stand as typed.
    std::string typed = work / "Typed.Dir/a-long-folder-name";
    result = run(setup, {}, " " + typed + "\r\x1b", {home_setting});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(file_exists(typed + "/big.dat"));
}

// Refused as --target refuses: the reason said, the prompt asked again, and no level made for
// it left behind.
TEST_F(Options, AHostDestinationRefusedAtThePrompt) {
    write_file(work / "file", std::string("x"));
    std::string setup = make_host_installer(dir.path(), work / "app", entries());
    ProgramRun result =
        run(setup, {}, " " + work / "file/sub" + "\r \x1b", {"HOME=" + work.path()});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "That drive and directory is invalid: Not a directory\n");
    EXPECT_EQ(entries_below(work.path()), std::vector<std::string>{"file"});
    // Without a home directory "~" cannot be had.
    result = run(make_host_installer(dir.path(), "~/app", entries()), {"--yes"}, "", {"HOME="});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "That drive and directory is invalid: ~/app: No such file or directory");
}

TEST_F(Options, InfoDescribesTheInstallation) {
    ProgramRun result = run(make_installer(), {"--info"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::size_t packed = entries()[0].stream.size() + entries()[1].stream.size();
    char packed_text[32];
    snprintf(packed_text, sizeof packed_text, "%zu,%03zu", packed / 1000, packed % 1000);
    EXPECT_EQ(result.out, "Title         Sample Setup\n"
                          "Installed     205,000 bytes\n"
                          "Packed        " +
                              std::string(packed_text) +
                              " bytes\n"
                              "Files         2\n"
                              "Folders       0\n"
                              "Architecture  x86-64\n"
                              "Date          2001-01-01 17:33 (its newest file)\n");
    EXPECT_EQ(result.err, "");
    // A version where the payload carries one (its section), and the folders of its table.
    pack::TableSections sections;
    const std::string version = "2.3.1";
    sections["vers"] = pack::Bytes(version.begin(), version.end());
    std::vector<pack::EntryRecord> files = entries();
    files[1].folder = "DATA\\SETS";
    std::string setup = dir / "versioned";
    write_file(setup, pack::installer_bytes(
                          read_file(VANTREL_SFX),
                          pack::payload_bytes(sample_header(), pack::with_folder_table(
                                                                   files, {"SAVES"}, sections))));
    chmod(setup.c_str(), 0755);
    ProgramRun versioned = run(setup, {"--info"});
    EXPECT_EQ(versioned.exit_status, 0) << versioned.err;
    EXPECT_NE(versioned.out.find("Title         Sample Setup\nVersion       2.3.1\n"),
              std::string::npos)
        << versioned.out;
    EXPECT_NE(versioned.out.find("Files         2\nFolders       3\n"), std::string::npos)
        << versioned.out;
    ProgramRun cut = run(make_installer(sample_header(), -1, 1000), {"--info"});
    EXPECT_EQ(cut.exit_status, 2);
    EXPECT_EQ(cut.err, "The installation file is incomplete.\n");
    expect_nothing_written();
}

// The payload says ask, or names a mode this installer does not know (the default, ask, in its
// place), and a user is at the terminal: each question is a line on standard error, answered
// with one key (others are passed over).
class OptionsAtATerminal : public Options, public ::testing::WithParamInterface<std::uint16_t> {};

INSTANTIATE_TEST_SUITE_P(PayloadMode, OptionsAtATerminal, ::testing::Values(2, 7));

TEST_P(OptionsAtATerminal, TargetAsksAtATerminal) {
    pack::HeaderFields header = sample_header();
    header.overwrite_mode = GetParam();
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
        setsid(); // nothing but the pty is a terminal of the run's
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
                    "Sample was installed.\n"
                    "1 file installed, 1 kept, 0 not installed.\n");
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
    EXPECT_EQ(refused.err, "That drive doesn't have enough free space.\n"
                           "0 files installed, 0 kept, 2 not installed.\n");
    EXPECT_EQ(entries_below(small.path()), std::vector<std::string>{"big.dat"});
    // Levels it made for the destination are taken back, as the screen's prompt takes them;
    // one that stood before stays.
    make_dirs(small / "there");
    ProgramRun deeper = run(make_installer(), {"--target", small / "there/new/newer"});
    EXPECT_EQ(deeper.exit_status, 2);
    EXPECT_EQ(deeper.err, "That drive doesn't have enough free space.\n"
                          "0 files installed, 0 kept, 2 not installed.\n");
    EXPECT_EQ(entries_below(small.path()), (std::vector<std::string>{"big.dat", "there"}));
    fs::remove(small / "there");

    // A payload that understates its size runs out of room while writing.
    pack::HeaderFields header = sample_header();
    header.total_size = 1000;
    ProgramRun full =
        run(make_installer(header), {"--target", small.path(), "--overwrite", "always"});
    EXPECT_EQ(full.exit_status, 2);
    EXPECT_EQ(full.err, "README.TXT ... 5,000 bytes\n"
                        "BIG.DAT could not be written: not enough free space on the drive\n"
                        "Sample was not installed.\n1 file installed, 0 kept, 1 not installed.\n");
    EXPECT_EQ(text(read_file(small / "big.dat")), "the old file");
    EXPECT_EQ(entries_below(small.path()), (std::vector<std::string>{"big.dat", "readme.txt"}));
}

TEST_F(Options, TargetIntoAnUnwritableFolder) {
    const std::string none_installed = "0 files installed, 0 kept, 2 not installed.\n";
    Mount read_only("ro,size=1m");
    if (!read_only.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ProgramRun below = run(make_installer(), {"--target", read_only / "sub"});
    EXPECT_EQ(below.exit_status, 2);
    // Each refusal with the system's reason.
    EXPECT_EQ(below.err, "That drive and directory is invalid: " + (read_only / "sub") +
                             ": Read-only file system\n" + none_installed);
    ProgramRun into = run(make_installer(), {"--target", read_only.path()});
    EXPECT_EQ(into.exit_status, 2);
    EXPECT_EQ(into.err, "README.TXT could not be written: Read-only file system\n"
                        "BIG.DAT could not be written: Read-only file system\n"
                        "Sample was not installed.\n" +
                            none_installed);
    EXPECT_TRUE(entries_below(read_only.path()).empty());
    // A file where the folder should be.
    write_file(work / "file", std::string("x"));
    ProgramRun file = run(make_installer(), {"--target", work / "file/app"});
    EXPECT_EQ(file.exit_status, 2);
    EXPECT_EQ(file.err, "That drive and directory is invalid: " + (work / "file/app") +
                            ": Not a directory\n" + none_installed);
}

TEST_F(Options, ADriveVariableThatNamesNoDirectoryIsRefused) {
    write_file(dir / "plain", std::string("x"));
    struct Case {
        std::string variable;
        std::vector<std::string> arguments;
    };
    // A path that does not exist, one that is a plain file, and a wrong drive in a run with
    // --target, which is refused although its target lies elsewhere. The second case leaves drive
    // C valid, so other drive letters are checked as well.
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
        // The missing directory must not be created to make the variable valid.
        EXPECT_FALSE(file_exists(dir / "typo"));
        EXPECT_TRUE(entries_below(work.path()).empty());
    }
}

// Without a terminal a refusal at the prompt goes to standard error too, with its reason.
TEST_F(Options, AHeadlessScreenRunGivesTheReasonOfARefusal) {
    write_file(drive / "file", std::string("x"));
    ProgramRun result = run(make_installer(), {}, " C:\\FILE\\APP\r \x1b");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "That drive and directory is invalid: Not a directory\n");
}

// Every file was installed when the input ends in the read-me: the run goes on as Escape there
// would, to the completion screen and status 0, and says where the input ended. Before the last
// file the end still ends the run with status 3.
TEST_F(Options, TheEndOfInputInTheReadMeLeavesAnInstallationDone) {
    ProgramRun result = run(make_installer(), {}, " \r");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err,
              "vantrel-sfx: the input ended in the read-me, after every file was installed\n");
    EXPECT_NE(result.out.find("Sample was installed."), std::string::npos) << result.out;
    EXPECT_EQ(read_file(drive / "sample/big.dat"), sample_text(200000, 8));
    write_file(drive / "sample/readme.txt", std::string("mine"));
    pack::HeaderFields header = sample_header();
    header.overwrite_mode = 2;
    ProgramRun asked = run(make_installer(header), {}, " \r");
    EXPECT_EQ(asked.exit_status, 3);
    EXPECT_EQ(asked.err, "vantrel-sfx: the input ended before the installation was finished\n");
}

TEST_F(Options, AHeadlessScreenRunNamesADamagedFileOnStandardError) {
    // Intro, Enter at the prompt, a key for the damage message, Escape to leave the read-me.
    ProgramRun result = run(make_installer(sample_header(), 1), {}, " \r \x1b");
    EXPECT_EQ(result.exit_status, 2);
    // The final screen alone does not name the file to a script, so the name also goes to standard
    // error, and the status is 2.
    EXPECT_EQ(result.err, "BIG.DAT is damaged and was not installed.\n");
    EXPECT_NE(result.out.find("Sample was not installed."), std::string::npos);
}

} // namespace
