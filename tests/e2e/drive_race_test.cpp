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

#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/temp_dir.h"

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
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        int out = out_fd >= 0 ? out_fd : open("/dev/null", O_WRONLY);
        dup2(out, 1);
        setenv("VANTREL_DRIVE_C", drive.c_str(), 1);
        execl(setup.c_str(), "setup", static_cast<char*>(nullptr));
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

class DriveRace : public ::testing::Test {
protected:
    std::string make(std::uint16_t overwrite, const std::vector<pack::EntryRecord>& entries) {
        pack::HeaderFields header = sample_header();
        header.default_dir = "\\APP";
        header.overwrite_mode = overwrite;
        std::string setup = dir / "setup";
        write_file(setup, pack::installer_bytes(read_file(VANTREL_SFX),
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
    write_file(dir / "m.toml",
               std::string("default_dir = \"\\\\APP\"\n[[tree]]\nsource = \"tool\"\n"));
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
