// No file service leaves its drive's directory through a symbolic link, at any level, whether
// the link was there before the path was looked up or put there while a file was written; with
// openat2 and with the walk that older kernels get.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/file_info.h"
#include "platform/posix/start.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(entry.path().string().substr(dir.size()));
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool write_replacement(const char* dos_path, const std::string& text) {
    FileHandle file = file_create_replacement(dos_path);
    if (file == no_file) return false;
    if (file_write(file, text.data(), u32(text.size())) != i32(text.size())) {
        file_discard_replacement(file);
        return false;
    }
    return file_commit_replacement(file);
}

std::string text_of(const std::string& path) {
    pack::Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Drive C: holds GAMES\SUB and links that lead out of it at three levels, and links that stay
// inside; OUTSIDE holds a read-only file and a directory the links lead to.
class Beneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        beneath_walk_only_for_tests(GetParam());
        make_dirs(drive / "Games/Sub");
        make_dirs(outside / "dir");
        write_file(outside / "secret.txt", std::string("outside"));
        chmod((outside / "secret.txt").c_str(), 0444);
        write_file(drive / "Games/inner.txt", std::string("inner"));
        symlink((outside / "dir").c_str(), (drive / "out").c_str());
        symlink((outside / "dir").c_str(), (drive / "Games/out").c_str());
        symlink("../../../../../../../..", (drive / "Games/Sub/up").c_str());
        symlink((outside / "secret.txt").c_str(), (drive / "Games/Sub/secret.txt").c_str());
        symlink("Games", (drive / "games2").c_str()); // stays inside
        symlink("inner.txt", (drive / "Games/alias.txt").c_str());
        ASSERT_TRUE(drive_map('C', drive.path().c_str()));
        before = names_in(outside.path());
    }
    void TearDown() override {
        beneath_walk_only_for_tests(false);
        chmod((outside / "secret.txt").c_str(), 0644);
    }
    void expect_outside_untouched(const char* what) {
        EXPECT_EQ(names_in(outside.path()), before) << what;
        EXPECT_EQ(text_of(outside / "secret.txt"), "outside") << what;
        EXPECT_EQ(mode_of(outside / "secret.txt"), 0444u) << what;
    }

    TempDir drive, outside;
    std::vector<std::string> before;
};

} // namespace

TEST_P(Beneath, NoServiceFollowsALinkOutOfTheDrive) {
    for (const char* path : {"C:\\OUT\\NEW.TXT", "C:\\GAMES\\OUT\\NEW.TXT",
                             "C:\\GAMES\\SUB\\UP\\NEW.TXT", "C:\\GAMES\\SUB\\SECRET.TXT"}) {
        EXPECT_FALSE(write_replacement(path, "written")) << path;
        expect_outside_untouched(path);
    }
    for (const char* dir : {"C:\\OUT\\NEWDIR", "C:\\GAMES\\SUB\\UP\\TMP\\NEWDIR"}) {
        EXPECT_FALSE(dir_create(dir)) << dir;
        expect_outside_untouched(dir);
    }
    EXPECT_EQ(file_open_read("C:\\GAMES\\SUB\\SECRET.TXT"), no_file);
    EXPECT_EQ(file_open_update("C:\\GAMES\\SUB\\SECRET.TXT"), no_file);
    EXPECT_FALSE(file_set_attributes("C:\\GAMES\\SUB\\SECRET.TXT", 0));
    expect_outside_untouched("reading, updating, attributes");
}

TEST_P(Beneath, ARemovalDoesNotFollowALinkOutOfTheDrive) {
    make_dirs(outside / "dir/empty");
    before = names_in(outside.path());
    for (const char* dir :
         {"C:\\OUT\\EMPTY", "C:\\GAMES\\OUT\\EMPTY", "C:\\GAMES\\SUB\\UP\\TMP\\EMPTY"}) {
        EXPECT_FALSE(dir_remove(dir)) << dir;
        expect_outside_untouched(dir);
    }
    ASSERT_TRUE(dir_create("C:\\GAMES\\SUB\\NEWDIR"));
    EXPECT_TRUE(dir_remove("C:\\GAMES\\SUB\\NEWDIR"));
    EXPECT_FALSE(std::filesystem::exists(drive / "Games/Sub/NEWDIR"));
}

TEST_P(Beneath, ALinkThatStaysInsideIsFollowedWhereTheKernelCanCheckIt) {
    const bool followed = !GetParam();
    EXPECT_EQ(write_replacement("C:\\GAMES2\\VIA.TXT", "via"), followed);
    EXPECT_EQ(file_exists(drive / "Games/via.txt"), followed);
    FileHandle file = file_open_read("C:\\GAMES\\ALIAS.TXT");
    EXPECT_EQ(file != no_file, followed);
    if (file != no_file) {
        char text[8] = {};
        EXPECT_EQ(file_read(file, text, sizeof text), 5);
        EXPECT_STREQ(text, "inner");
        file_close(file);
    }
    // A link that stands where a file is to be written is not replaced, wherever it leads.
    EXPECT_FALSE(write_replacement("C:\\GAMES\\ALIAS.TXT", "new"));
    EXPECT_EQ(text_of(drive / "Games/inner.txt"), "inner");
    EXPECT_EQ(text_of(drive / "Games/alias.txt"), "inner");
}

// The directory checked when the file was begun is the one written into: moved aside and
// replaced by a link that leads out, it still gets the file, and nothing goes outside.
TEST_P(Beneath, ADirectoryReplacedByALinkWhileAFileIsWrittenIsNotFollowed) {
    for (bool existing : {false, true}) {
        std::filesystem::remove_all(drive / "Games/moved");
        std::filesystem::remove_all(drive / "Games/Sub");
        make_dirs(drive / "Games/Sub");
        if (existing) write_file(drive / "Games/Sub/a.txt", std::string("old"));
        FileHandle file = file_create_replacement("C:\\GAMES\\SUB\\A.TXT");
        ASSERT_NE(file, no_file);
        ASSERT_EQ(file_write(file, "new", 3), 3);
        std::filesystem::rename(drive / "Games/Sub", drive / "Games/moved");
        ASSERT_EQ(symlink((outside / "dir").c_str(), (drive / "Games/Sub").c_str()), 0);
        EXPECT_TRUE(file_commit_replacement(file));
        EXPECT_EQ(text_of(drive / "Games/moved/a.txt"), "new") << existing;
        EXPECT_EQ(names_in(drive / "Games/moved"), std::vector<std::string>{"/a.txt"});
        // Looked up again, the path now leads out and is refused.
        EXPECT_FALSE(write_replacement("C:\\GAMES\\SUB\\B.TXT", "b"));
        EXPECT_EQ(file_open_update("C:\\GAMES\\SUB\\A.TXT"), no_file);
        expect_outside_untouched("after the swap");
    }
}

// Files that follow one another into a folder are written through the folder held open, but
// only while their path still reaches that folder from the drive's: moved out of the drive and
// replaced by a link to where it went (the same directory, by its path), at its own level or at
// one above, it gets no more files. (Names in lower case: found without a scan, as the
// installer's own folders are.)
TEST_P(Beneath, AFolderMovedOutOfTheDriveBetweenTwoFilesGetsNoMore) {
    make_dirs(drive / "box/sub");
    for (const char* level : {"box/sub", "box"}) {
        ASSERT_TRUE(write_replacement("C:\\BOX\\SUB\\A.TXT", "a")) << level;
        ASSERT_TRUE(write_replacement("C:\\BOX\\SUB\\B.TXT", "b")) << level;
        std::filesystem::rename(drive / level, outside / "moved");
        ASSERT_EQ(symlink((outside / "moved").c_str(), (drive / level).c_str()), 0);
        EXPECT_FALSE(write_replacement("C:\\BOX\\SUB\\C.TXT", "c")) << level;
        EXPECT_FALSE(std::filesystem::exists(outside / "moved/c.txt")) << level;
        EXPECT_FALSE(std::filesystem::exists(outside / "moved/sub/c.txt")) << level;
        std::filesystem::remove(drive / level);
        std::filesystem::rename(outside / "moved", drive / level);
        EXPECT_EQ(text_of(drive / "box/sub/b.txt"), "b") << level;
        // Back in its place, the folder takes files again.
        EXPECT_TRUE(write_replacement("C:\\BOX\\SUB\\D.TXT", "d")) << level;
        EXPECT_EQ(text_of(drive / "box/sub/d.txt"), "d") << level;
        expect_outside_untouched(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Resolution, Beneath, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Walk" : "Openat2"; });

// Clearing a read-only attribute is a file's business: a directory of the same name keeps its
// mode, and a read-only file in the drive becomes writable through the entry itself.
TEST(Attributes, ADirectoryKeepsItsModeAndAFileLosesItsReadOnlyBit) {
    platform_reset_for_tests();
    TempDir drive;
    make_dirs(drive / "app/data");
    chmod((drive / "app/data").c_str(), 0555);
    write_file(drive / "app/locked.txt", std::string("x"));
    chmod((drive / "app/locked.txt").c_str(), 0444);
    ASSERT_TRUE(drive_map('C', drive.path().c_str()));
    file_set_attributes("C:\\APP\\DATA", 0);
    EXPECT_EQ(mode_of(drive / "app/data"), 0555u);
    EXPECT_TRUE(file_set_attributes("C:\\APP\\LOCKED.TXT", 0));
    EXPECT_EQ(mode_of(drive / "app/locked.txt"), 0644u);
    EXPECT_TRUE(file_set_attributes("C:\\APP\\LOCKED.TXT", 1));
    EXPECT_EQ(mode_of(drive / "app/locked.txt"), 0444u);
    chmod((drive / "app/data").c_str(), 0755);
}

// The test capacity fails writes past it as a full disk does, and the free space shrinks with
// what replacements hold; a discarded file gives its bytes back.
TEST(Capacity, WritesPastTheTestCapacityFailLikeAFullDisk) {
    platform_reset_for_tests();
    TempDir drive;
    ASSERT_TRUE(drive_map('C', drive.path().c_str()));
    disk_capacity_for_tests(100000);
    EXPECT_EQ(disk_free(3), 100000u);
    std::string block(60000, 'x');
    FileHandle first = file_create_replacement("C:\\A.BIN");
    ASSERT_NE(first, no_file);
    EXPECT_EQ(file_write(first, block.data(), u32(block.size())), i32(block.size()));
    EXPECT_EQ(disk_free(3), 40000u);
    EXPECT_EQ(file_write(first, block.data(), u32(block.size())), -1);
    file_discard_replacement(first);
    EXPECT_EQ(disk_free(3), 100000u);
    EXPECT_TRUE(write_replacement("C:\\B.BIN", block));
    EXPECT_EQ(disk_free(3), 40000u);
    EXPECT_FALSE(file_exists(drive / "a.bin"));
    platform_reset_for_tests();
    EXPECT_GT(disk_free(3), 0u);
}
