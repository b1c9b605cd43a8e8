#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
    // Only the first level can be a drive: a later one with ':' second is a name, and refused.
    EXPECT_EQ(make_path("C:\\LEVEL\\X:Y"), -1);
    EXPECT_EQ(make_path("C:\\LEVEL\\X:Y\\Z"), -1);
    EXPECT_EQ(make_path("Q:\\NOWHERE"), -1);
}

// DOS's reading of a typed path: the current drive where none is named, that drive's current
// directory where the path does not begin with a backslash.
TEST_F(Destination, ATypedPathIsReadAsDosReadsIt) {
    TempDir drive_d;
    ASSERT_TRUE(drive_map('D', drive_d.path().c_str()));
    make_dirs(drive_d / "tools/bin");
    make_dirs(drive / "games");
    struct Case {
        const char* typed;
        const char* full; // null: refused
    };
    const Case at_the_roots[] = {
        {"X", "C:\\X"},
        {"GAMES\\X", "C:\\GAMES\\X"},
        {"C:GAMES", "C:\\GAMES"},
        {"C:GAMES\\X", "C:\\GAMES\\X"},
        {"\\GAMES", "C:\\GAMES"},
        {"C:\\GAMES", "C:\\GAMES"},
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
        {"\\", "C:\\"},
        {"c:games", "C:\\games"}, // the letter as DOS takes it; the rest as typed
        {"C:\\A\\\\B\\", "C:\\A\\B"},
        {"D:X", "D:\\X"},
        {"Q:X", nullptr},   // no such drive, so no current directory
        {"Q:\\X", "Q:\\X"}, // no directory is needed: the checks after it refuse the drive
        {"_:\\X", nullptr}, // no drive letter
    };
    char full[128];
    for (const Case& c : at_the_roots) {
        bool made = destination_full_path(c.typed, full, sizeof full);
        EXPECT_EQ(made, c.full != nullptr) << c.typed;
        if (made && c.full != nullptr) {
            EXPECT_STREQ(full, c.full) << c.typed;
        }
    }

    // Below the current directory of each drive, as DOS keeps one for each.
    ASSERT_TRUE(change_directory("D:\\TOOLS\\BIN"));
    ASSERT_TRUE(change_directory("C:\\GAMES"));
    const Case below_current[] = {
        {"X", "C:\\GAMES\\X"},    {"C:X\\Y", "C:\\GAMES\\X\\Y"},
        {"\\X", "C:\\X"},         {"D:NEW", "D:\\TOOLS\\BIN\\NEW"},
        {"D:", "D:\\TOOLS\\BIN"},
    };
    for (const Case& c : below_current) {
        ASSERT_TRUE(destination_full_path(c.typed, full, sizeof full)) << c.typed;
        EXPECT_STREQ(full, c.full) << c.typed;
    }
    set_current_drive(3);
    ASSERT_TRUE(destination_full_path("X", full, sizeof full));
    EXPECT_STREQ(full, "D:\\TOOLS\\BIN\\X");

    // A full path that does not fit is refused, not cut.
    std::string long_path = "C:\\" + std::string(130, 'A');
    EXPECT_FALSE(destination_full_path(long_path.c_str(), full, sizeof full));
    char longer[200];
    EXPECT_TRUE(destination_full_path(long_path.c_str(), longer, sizeof longer)) << "fits in more";
}

// What make_path created is noted, and taken back deepest first; what was there stays.
TEST_F(Destination, TheLevelsMakePathCreatedAreTakenBack) {
    make_dirs(drive / "old/sub");
    struct Case {
        const char* path;
        i16 result;
        u32 first, count;
    };
    const Case table[] = {
        {"C:\\OLD\\SUB", 0, 0, 0},
        {"C:\\OLD\\SUB\\NEW\\DEEP", 0, 2, 2},
        {"C:\\OLD\\\\NEW2\\", 0, 1, 1},
        {"C:\\ONE\\TWO\\BAD:NAME", -1, 0, 2}, // made before the level that failed
        {"\\TOP\\X", 0, 0, 2},
    };
    for (const Case& c : table) {
        CreatedLevels created{99, 99};
        EXPECT_EQ(make_path(c.path, &created), c.result) << c.path;
        EXPECT_EQ(created.count, c.count) << c.path;
        if (c.count > 0) {
            EXPECT_EQ(created.first, c.first) << c.path;
        }
        remove_created_levels(c.path, created);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.path()))
        left.push_back(entry.path().string().substr(drive.path().size()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/old", "/old/sub"}));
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
