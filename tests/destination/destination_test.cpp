#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "destination/destination.h"
#include "support/key_script.h"
#include "support/temp_dir.h"

namespace {

class Destination : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        ASSERT_TRUE(drive_map('C', drive.path().c_str()));
        console_cursor(0);
    }
    bool is_dir(const std::string& path) {
        struct stat info;
        return stat((drive / path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    TempDir drive;
};

} // namespace

TEST_F(Destination, MakePathCreatesEachLevel) {
    struct Case {
        const char* path;
        i16 result;
        std::vector<std::string> dirs; // below the drive, after the call
    };
    const Case table[] = {
        {"C:\\", 0, {}},
        {"C:", 0, {}},
        {"C:GAMES", 0, {}}, // one token with ':' second: a drive, not tested
        {"C:\\GAMES\\NEW", 0, {"games", "games/new"}},
        {"C:\\A\\\\B\\", 0, {"a", "a/b"}},
        {"\\TOP", 0, {"top"}},
        {"c:\\games\\new", 0, {"games/new"}}, // all there already
    };
    for (const Case& entry : table) {
        EXPECT_EQ(make_path(entry.path), entry.result) << entry.path;
        for (const std::string& dir : entry.dirs)
            EXPECT_TRUE(is_dir(dir)) << entry.path << " " << dir;
    }
    EXPECT_FALSE(is_dir("games:"));
    EXPECT_FALSE(file_exists(drive / "c:games"));
}

TEST_F(Destination, ALevelThatIsAFileFailsAfterTheLevelsBeforeIt) {
    make_dirs(drive / "one");
    write_file(drive / "one/two", std::string("a file"));
    EXPECT_EQ(make_path("C:\\ONE\\TWO\\THREE"), -1);
    EXPECT_EQ(make_path("C:\\NEW\\ONE\\TWO\\X"), 0);
    EXPECT_EQ(make_path("C:\\LEVEL\\ONE\\TWO\\X"), 0);
    write_file(drive / "level/one/file", std::string("x"));
    EXPECT_EQ(make_path("C:\\LEVEL\\ONE\\FILE\\SUB"), -1);
    EXPECT_TRUE(is_dir("level/one"));
    EXPECT_EQ(make_path("C:\\BAD?NAME"), -1);
    EXPECT_EQ(make_path("Q:\\NOWHERE"), -1);
}

TEST_F(Destination, FreeSpaceOfDrivesAndTheCurrentOne) {
    disk_free_for_tests(12345);
    EXPECT_EQ(disk_free_bytes('C'), 12345u);
    EXPECT_EQ(disk_free_bytes('\\'), 12345u); // no drive letter: the current drive
    EXPECT_EQ(disk_free_bytes('Q'), 0u);      // no such drive
    disk_free_for_tests(5'000'000'000LL);
    EXPECT_EQ(disk_free_bytes('C'), 0xFFFFFFFFu); // saturated to 32 bits
    disk_free_for_tests(-1);
    EXPECT_GT(disk_free_bytes('C'), 0u);
}

TEST_F(Destination, TheOverwritePolicy) {
    struct Case {
        u16 mode;
        bool exists;
        std::string keys; // answers to the question, if it comes
        i16 result;
        u16 mode_after;
        bool asked;
    };
    const Case table[] = {
        {0, false, "", 1, 0, false},
        {0, true, "", 0, 0, false},
        {1, false, "", 1, 1, false},
        {1, true, "", 1, 1, false},
        {2, false, "", 1, 2, false},
        {2, true, "y", 1, 2, true},
        {2, true, "Y", 1, 2, true},
        {2, true, "n", 0, 2, true},
        {2, true, "x\rN", 0, 2, true},
        {2, true, "a", 1, 1, true},
        // A mode the installer does not know asks, as the default does.
        {3, false, "", 1, 3, false},
        {3, true, "n", 0, 3, true},
        {0x100, true, "y", 1, 0x100, true},
        {0x100, true, "a", 1, 1, true},
        {0xFFFF, false, "", 1, 0xFFFF, false},
    };
    for (const Case& entry : table) {
        std::string target = drive / "target.txt";
        std::remove(target.c_str());
        if (entry.exists) write_file(target, std::string("old"));
        script_keys(entry.keys);
        u16 mode = entry.mode;
        EXPECT_EQ(may_write_file("c:\\target.txt", &mode), entry.result)
            << entry.mode << entry.keys;
        EXPECT_EQ(mode, entry.mode_after) << entry.mode << entry.keys;
        EXPECT_EQ(keys_script_taken(), entry.keys.size()) << entry.mode << entry.keys;
        EXPECT_EQ(!screens_at_keys().empty(), entry.asked);
        if (entry.exists) {
            EXPECT_EQ(read_file(target), pack::Bytes({'o', 'l', 'd'})); // the policy never writes
        }
    }
}

TEST_F(Destination, AReadOnlyTargetIsMadeWritableWhereItWillBeReplaced) {
    std::string target = drive / "target.txt";
    for (u16 start_mode : {u16(1), u16(2)}) {
        write_file(target, std::string("old"));
        chmod(target.c_str(), 0444);
        script_keys("y");
        u16 mode = start_mode;
        EXPECT_EQ(may_write_file("C:\\TARGET.TXT", &mode), 1);
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_NE(info.st_mode & S_IWUSR, 0u) << start_mode;
    }
    chmod(target.c_str(), 0444);
    u16 never = 0;
    EXPECT_EQ(may_write_file("C:\\TARGET.TXT", &never), 0);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IWUSR, 0u); // mode 0 leaves the file and its attributes alone
}

TEST_F(Destination, TheQuestionShowsThePath) {
    write_file(drive / "target.txt", std::string("old"));
    script_keys("n");
    u16 mode = 2;
    may_write_file("c:\\target.txt", &mode);
    ASSERT_EQ(screens_at_keys().size(), 1u);
    std::string row9;
    for (int col = 0; col < 80; ++col)
        row9 += screens_at_keys()[0].cells[std::size_t((9 * 80 + col) * 2)];
    EXPECT_NE(row9.find("c:\\target.txt"), std::string::npos) << row9;
}
