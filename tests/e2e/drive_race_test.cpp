// The real installer against what other programs do to its drive meanwhile: a directory swapped
// for a link while the run waits at the overwrite question, twenty runs into one destination at
// once, and a reader of its output that goes away.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/folders.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_stub.h"

namespace {

struct Child {
    pid_t pid = -1;
    int input = -1; // the write end of the child's standard input
};

// Starts the installer with drive C: at `drive`, its output to `out_fd` (or /dev/null).
Child start(const std::string& setup, const std::string& drive, int out_fd = -1) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return {}; // no other run inherits this one's input
    pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal to draw on: a script's run
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        int out = out_fd >= 0 ? out_fd : open("/dev/null", O_WRONLY);
        dup2(out, 1);
        setenv("VANTREL_DRIVE_C", drive.c_str(), 1);
        exec_program(setup, {});
        _exit(127);
    }
    close(in[0]);
    return {pid, in[1]};
}

int finish(Child& child) {
    if (child.input >= 0) close(child.input);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return status;
}

// The child has taken every key sent and sleeps: it waits for the next one.
bool waiting_for_key(const Child& child) {
    int unread = -1;
    if (ioctl(child.input, FIONREAD, &unread) != 0 || unread != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(child.pid) + "/stat");
    std::string pid, name, state;
    return bool(stat >> pid >> name >> state) && state == "S";
}

bool leftovers(const std::string& dir) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".vantrel", 0) == 0) return true;
    return false;
}

// The run holds a file open for writing in `dir`: one without a name yet (shown by /proc as
// "DIR/#INODE (deleted)") or a named temporary one.
bool writing_in(pid_t pid, const std::string& dir) {
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.rfind(dir + "/", 0) == 0) return true;
    }
    return false;
}

// A file that takes the installer a while to write: zeros cost almost nothing to pack.
pack::EntryRecord slow_entry(const std::string& name) {
    pack::Bytes big(160u << 20, 0);
    pack::EntryRecord entry;
    entry.name = name;
    entry.stream = compress::encode_lh5(big);
    entry.uncompressed_size = std::uint32_t(big.size());
    entry.crc = compress::crc16(big);
    return entry;
}

class DriveRace : public ::testing::Test {
protected:
    std::string make(std::uint16_t overwrite, const std::vector<pack::EntryRecord>& entries) {
        pack::HeaderFields header = sample_header();
        header.default_dir = "\\APP";
        header.overwrite_mode = overwrite;
        std::string setup = dir / "setup";
        write_file(setup, pack::installer_bytes(read_file(test_stub()),
                                                pack::payload_bytes(header, entries)));
        chmod(setup.c_str(), 0755);
        return setup;
    }
    TempDir dir, drive, outside;
};

} // namespace

// Asked whether to overwrite C:\APP\A.TXT, the run waits; meanwhile APP is moved aside and a
// link to a directory outside the drive takes its name. Answered Yes, nothing goes outside.
TEST_F(DriveRace, ADirectorySwappedForALinkAtTheOverwriteQuestionIsNotFollowed) {
    std::string setup = make(2, jlha_entries({{"A.TXT", sample_text(5000, 41), ""},
                                              {"B.TXT", sample_text(7000, 42), ""}}));
    make_dirs(drive / "app");
    write_file(drive / "app/a.txt", std::string("old a"));
    Child child = start(setup, drive.path());
    ASSERT_EQ(write(child.input, " \r", 2), 2);
    // Asleep with its keys taken for a tenth of a second on end: at the question.
    int asleep = 0;
    for (int i = 0; i < 10000 && asleep < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        asleep = waiting_for_key(child) ? asleep + 1 : 0;
    }
    bool asked = asleep == 100;
    ASSERT_TRUE(asked) << "the run never stopped at the question";
    std::filesystem::rename(drive / "app", drive / "moved");
    ASSERT_EQ(symlink(outside.path().c_str(), (drive / "app").c_str()), 0);
    ASSERT_EQ(write(child.input, "ykk", 3), 3);
    int status = finish(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status; // not written
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    pack::Bytes old = read_file(drive / "moved/a.txt");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old a");
    EXPECT_FALSE(leftovers(drive.path()));
}

// Twenty runs at once into one empty destination, overwrite "always": a file whose name
// another run linked in first is replaced, as it would be had it been there from the start.
TEST_F(DriveRace, TwentyRunsAtOnceWithOverwriteAlwaysAllSucceed) {
    std::vector<std::pair<std::string, pack::Bytes>> files;
    for (int i = 0; i < 40; ++i)
        files.push_back({"F" + std::to_string(i) + ".TXT", sample_text(8192, 50 + i)});
    std::vector<SourceFile> sources;
    for (const auto& [name, bytes] : files) sources.push_back({name, bytes, ""});
    std::string setup = make(1, jlha_entries(sources));
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove_all(drive / "app");
        std::vector<Child> runs;
        for (int i = 0; i < 20; ++i) runs.push_back(start(setup, drive.path()));
        for (Child& run : runs) ASSERT_EQ(write(run.input, " \r", 2), 2);
        for (Child& run : runs) {
            int status = finish(run);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(read_file(drive / ("app/f" + std::to_string(i) + ".txt")),
                      files[std::size_t(i)].second)
                << i;
        EXPECT_FALSE(leftovers(drive.path()));
    }
}

// Twenty runs at once into one empty destination of thousands of folders, under "never": every
// run makes or finds each folder and installs or keeps each file, and all of them succeed. The
// directory that all of them fill changes faster than its clock ticks, so no run may trust its
// cached listing of it once a name it called absent turns out to stand.
TEST_F(DriveRace, TwentyRunsAtOnceIntoThousandsOfFoldersAllSucceed) {
    std::vector<SourceFile> sources;
    for (int i = 0; i < 40; ++i)
        sources.push_back({"F" + std::to_string(i) + ".TXT", sample_text(2000, 90 + i), ""});
    std::vector<pack::EntryRecord> entries = jlha_entries(sources);
    for (int i = 0; i < 40; ++i) entries[std::size_t(i)].folder = "D" + std::to_string(i * 97);
    std::vector<std::string> empty;
    for (int i = 0; i < 8000; ++i) empty.push_back("D" + std::to_string(i));
    std::string setup = make(0, pack::with_folder_table(entries, empty));
    for (int round = 0; round < 2; ++round) {
        std::filesystem::remove_all(drive / "app");
        std::vector<Child> runs;
        for (int i = 0; i < 20; ++i) runs.push_back(start(setup, drive.path()));
        for (Child& run : runs) ASSERT_EQ(write(run.input, " \r", 2), 2);
        for (Child& run : runs) {
            int status = finish(run);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round << " " << status;
        }
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(read_file(drive / ("app/d" + std::to_string(i * 97) + "/f" +
                                         std::to_string(i) + ".txt")),
                      sources[std::size_t(i)].bytes)
                << i;
        EXPECT_TRUE(std::filesystem::is_directory(drive / "app/d7999"));
        EXPECT_FALSE(leftovers(drive.path()));
    }
}

// `setup | true`: the reader is gone before the final screen is written; the installation's
// result and status are what they would have been.
TEST_F(DriveRace, AClosedStandardOutputChangesNeitherTheResultNorTheStatus) {
    std::string setup = make(1, jlha_entries({{"A.TXT", sample_text(5000, 43), ""}}));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    Child child = start(setup, drive.path(), out[1]);
    close(out[1]);
    ASSERT_EQ(write(child.input, " \r", 2), 2);
    int status = finish(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(drive / "app/a.txt"), sample_text(5000, 43));
}

// The same with Linux names, whose levels are opened without following any link: a folder or
// the file itself swapped for a link while the question waits leads nothing outside.
TEST_F(DriveRace, ALinkSwappedInAtTheOverwriteQuestionOfLinuxNamesIsNotFollowed) {
    make_dirs(dir / "tool/lib");
    write_file(dir / "tool/lib/a.txt", std::string("new a"));
    write_file(dir / "tool/lib/long-name.txt", std::string("long"));
    write_file(
        dir / "m.toml",
        std::string("title = \"T\"\ndefault_dir = \"\\\\APP\"\n[[tree]]\nsource = \"tool\"\n"));
    std::string setup = dir / "setup";
    ASSERT_EQ(std::system(("'" + std::string(VANTREL_TOOL) + "' -q pack '" + dir / "m.toml" +
                           "' -o '" + setup + "' --stub '" + VANTREL_SFX + "'")
                              .c_str()),
              0);
    for (const bool folder : {true, false}) {
        std::filesystem::remove_all(drive / "app");
        std::filesystem::remove_all(drive / "moved");
        make_dirs(drive / "app/lib");
        write_file(drive / "app/lib/a.txt", std::string("old a"));
        Child child = start(setup, drive.path());
        ASSERT_EQ(write(child.input, " \r", 2), 2);
        int asleep = 0;
        for (int i = 0; i < 10000 && asleep < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            asleep = waiting_for_key(child) ? asleep + 1 : 0;
        }
        ASSERT_EQ(asleep, 100) << "the run never stopped at the question";
        if (folder) {
            std::filesystem::rename(drive / "app/lib", drive / "moved");
            ASSERT_EQ(symlink(outside.path().c_str(), (drive / "app/lib").c_str()), 0);
        } else {
            std::filesystem::rename(drive / "app/lib/a.txt", drive / "a-moved.txt");
            ASSERT_EQ(symlink((outside / "a.txt").c_str(), (drive / "app/lib/a.txt").c_str()), 0);
        }
        ASSERT_EQ(write(child.input, "ykkk", 4), 4);
        int status = finish(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << folder;
        pack::Bytes old = read_file(folder ? drive / "moved/a.txt" : drive / "a-moved.txt");
        EXPECT_EQ(std::string(old.begin(), old.end()), "old a") << folder;
        EXPECT_FALSE(leftovers(drive.path()));
        std::filesystem::remove(drive / "a-moved.txt");
    }
}
// Under "never" (the installation's or the command line's), a file that another program makes
// under the name while the installer writes it stays: the new file takes no name that stands,
// and the file is reported kept, as it would have been had it been there from the start.
TEST_F(DriveRace, UnderNeverAFileMadeMeanwhileIsKept) {
    std::string setup = make(0, {slow_entry("BIG.DAT")});
    for (bool from_command_line : {false, true}) {
        std::filesystem::remove_all(drive / "app");
        make_dirs(drive / "app");
        pid_t pid = fork();
        if (pid == 0) {
            int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            if (from_command_line)
                exec_program(setup, {"--target", (drive / "app").c_str(), "--overwrite", "never"});
            else
                exec_program(setup, {"--target", (drive / "app").c_str()});
            _exit(127);
        }
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = writing_in(pid, drive / "app");
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(seen) << "the extraction was never caught in the act";
        write_file(drive / "app/big.dat", std::string("the user's file"));
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        pack::Bytes kept = read_file(drive / "app/big.dat");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's file") << from_command_line;
        pack::Bytes err = read_file(dir / "err");
        EXPECT_NE(std::string(err.begin(), err.end()).find("BIG.DAT exists and was kept."),
                  std::string::npos)
            << std::string(err.begin(), err.end());
        EXPECT_FALSE(leftovers(drive.path()));
    }
}

// A run killed between linking a file and renaming it over the one it replaces leaves the whole
// file under its temporary name (the kernel has no call that links an unnamed file over a
// name). The next run into that directory removes it and says so; a temporary name of a run
// that is still going stays.
TEST_F(DriveRace, WhatAKilledRunLeftIsRemovedByTheNextRun) {
    std::string setup = make(1, jlha_entries({{"A.TXT", sample_text(3000, 44), ""}}));
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    make_dirs(drive / "app");
    const std::string left = ".vantrel-" + std::to_string(gone) + "-302";
    const std::string running = ".vantrel-" + std::to_string(getpid()) + "-7";
    write_file(drive / ("app/" + left), sample_text(3000, 44));
    write_file(drive / ("app/" + running), std::string("still being written"));
    ProgramOptions options;
    options.arguments = {"--target", drive / "app"};
    ProgramRun run = run_program(setup, options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(file_exists(drive / ("app/" + left)));
    EXPECT_NE(run.err.find("removed " + std::filesystem::canonical(drive / "app").string() + "/" +
                           left + ", left by an installation that was stopped"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(file_exists(drive / ("app/" + running)));
    EXPECT_EQ(read_file(drive / "app/a.txt"), sample_text(3000, 44));
}
