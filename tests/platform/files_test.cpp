// DOS paths on host directories, against real temporary directories.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/name_cache.h"
#include "platform/posix/start.h"
#include "support/temp_dir.h"

namespace {

class DosPaths : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        make_dirs(drive_c / "Games/Sub");
        write_file(drive_c / "Games/ReadMe.txt", std::string("hello"));
        ASSERT_TRUE(drive_map('C', drive_c.path().c_str()));
        char* real = realpath(drive_c.path().c_str(), nullptr);
        root = real;
        free(real);
    }

    PathResult translate(const char* dos_path, PathUse use, std::string* host) {
        char out[PATH_MAX];
        PathResult result = dos_to_host_path(dos_path, use, out, sizeof out);
        *host = result == PathResult::ok ? out : "";
        return result;
    }

    TempDir drive_c;
    std::string root;
};

TEST_F(DosPaths, LevelsMatchExistingEntriesWhateverTheirCase) {
    struct Case {
        const char* dos;
        PathUse use;
        PathResult result;
        std::string host; // below the drive's root
    };
    const Case table[] = {
        {"C:\\GAMES\\README.TXT", PathUse::existing, PathResult::ok, "/Games/ReadMe.txt"},
        {"c:\\games\\sub", PathUse::existing, PathResult::ok, "/Games/Sub"},
        {"C:\\GAMES\\SUB\\NEW.TXT", PathUse::create, PathResult::ok, "/Games/Sub/new.txt"},
        {"C:\\GAMES\\NEWDIR", PathUse::create, PathResult::ok, "/Games/newdir"},
        {"C:\\GAMES\\", PathUse::existing, PathResult::ok, "/Games"},
        {"C:\\", PathUse::existing, PathResult::ok, ""},
        {"C:", PathUse::existing, PathResult::ok, ""},
        {"\\GAMES", PathUse::existing, PathResult::ok, "/Games"},
        {"GAMES\\SUB", PathUse::existing, PathResult::ok, "/Games/Sub"},
        {"C:\\GAMES\\.\\SUB", PathUse::existing, PathResult::ok, "/Games/Sub"},
        {"C:\\GAMES\\SUB\\..\\README.TXT", PathUse::existing, PathResult::ok, "/Games/ReadMe.txt"},
        // ".." at the top stays at the top of the drive.
        {"C:\\..\\..\\GAMES", PathUse::existing, PathResult::ok, "/Games"},
        {"C:..\\NEW.TXT", PathUse::create, PathResult::ok, "/new.txt"},
        {"C:\\NOPE.TXT", PathUse::existing, PathResult::not_found, ""},
        {"C:\\NODIR\\NEW.TXT", PathUse::create, PathResult::not_found, ""},
        {"D:\\GAMES", PathUse::existing, PathResult::no_drive, ""},
        {"C:\\GAMES\\\\SUB", PathUse::existing, PathResult::ok, "/Games/Sub"},
        {"C:\\\\GAMES\\\\NEW.TXT", PathUse::create, PathResult::ok, "/Games/new.txt"},
    };
    for (const Case& entry : table) {
        std::string host;
        EXPECT_EQ(translate(entry.dos, entry.use, &host), entry.result) << entry.dos;
        if (entry.result == PathResult::ok) {
            EXPECT_EQ(host, root + entry.host) << entry.dos;
        }
    }
}

TEST_F(DosPaths, NamesDosRefusesAreRefused) {
    for (const char* bad : {"A\"B", "A*", "A+B", "A,B", "A/B", "A:B", "A;B", "A<B", "A=B", "A>B",
                            "A?", "A[B", "A]B", "A|B",
                            "A\x01"
                            "B",
                            "A\x1F", "\x7F\x01"}) {
        std::string dos = std::string("C:\\GAMES\\") + bad;
        std::string host;
        EXPECT_EQ(translate(dos.c_str(), PathUse::create, &host), PathResult::invalid_name) << dos;
    }
    std::string host;
    EXPECT_EQ(translate("C:\\GAMES\\A~B-1_!.TXT", PathUse::create, &host), PathResult::ok);
}

TEST_F(DosPaths, AnExactMatchWinsOverOtherCases) {
    write_file(drive_c / "Games/README.TXT", std::string("upper"));
    std::string host;
    ASSERT_EQ(translate("C:\\GAMES\\README.TXT", PathUse::existing, &host), PathResult::ok);
    EXPECT_EQ(host, root + "/Games/README.TXT");
    ASSERT_EQ(translate("C:\\GAMES\\Readme.Txt", PathUse::existing, &host), PathResult::ok);
    EXPECT_EQ(host, root + "/Games/README.TXT"); // the first match in byte order
}

TEST_F(DosPaths, CodePage437NamesBecomeUtf8OnTheHost) {
    std::string host;
    ASSERT_EQ(translate("C:\\SP\x84T.TXT", PathUse::create, &host), PathResult::ok);
    EXPECT_EQ(host, root + "/sp\u00E4t.txt");
}

TEST_F(DosPaths, DrivesComeFromTheEnvironment) {
    TempDir drive_d;
    setenv("VANTREL_DRIVE_D", drive_d.path().c_str(), 1);
    platform_reset_for_tests();
    unsetenv("VANTREL_DRIVE_D");
    char* real = realpath(drive_d.path().c_str(), nullptr);
    std::string d_root = real;
    free(real);
    std::string host;
    ASSERT_EQ(translate("d:\\X.TXT", PathUse::create, &host), PathResult::ok);
    EXPECT_EQ(host, d_root + "/x.txt");
    EXPECT_EQ(translate("E:\\X.TXT", PathUse::create, &host), PathResult::no_drive);
}

TEST_F(DosPaths, FileServicesReadSeekAndTell) {
    FileHandle file = file_open_read("C:\\GAMES\\README.TXT");
    ASSERT_NE(file, no_file);
    u8 byte = 0;
    EXPECT_EQ(file_read_byte(file, &byte), 1);
    EXPECT_EQ(byte, 'h');
    ASSERT_TRUE(file_seek_forward(file, 2));
    u32 at = 0;
    ASSERT_TRUE(file_position(file, &at));
    EXPECT_EQ(at, 3u);
    char rest[8] = {};
    EXPECT_EQ(file_read(file, rest, sizeof rest), 2);
    EXPECT_STREQ(rest, "lo");
    EXPECT_EQ(file_read_byte(file, &byte), 0);
    ASSERT_TRUE(file_seek_start(file, 1));
    EXPECT_EQ(file_read(file, rest, 1), 1);
    EXPECT_EQ(rest[0], 'e');
    file_close(file);
    EXPECT_EQ(file_open_read("C:\\GAMES\\MISSING.TXT"), no_file);
    EXPECT_EQ(file_open_read("C:\\GAMES\\R?ADME.TXT"), no_file);
}

// The program file is read ahead in blocks: whatever mix of reads and seeks, it must answer as
// the file itself does, also when another program file opened meanwhile takes the block.
TEST_F(DosPaths, TheProgramFileAnswersLikeTheFileWhateverTheReadsAndSeeks) {
    std::vector<std::uint8_t> bytes(300000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    const std::string path = drive_c / "program.bin";
    write_file(path, bytes);
    // Two handles on the file; reopening one moves the block to it from the other.
    FileHandle files[2] = {file_open_program(path.c_str()), file_open_program(path.c_str())};
    std::size_t at[2] = {0, 0};
    ASSERT_NE(files[0], no_file);
    ASSERT_NE(files[1], no_file);
    unsigned seed = 12345;
    auto next = [&](unsigned limit) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % limit;
    };
    std::vector<std::uint8_t> got(80000);
    for (int step = 0; step < 4000; ++step) {
        const int h = int(next(2));
        FileHandle file = files[h];
        std::size_t& here = at[h];
        switch (next(7)) {
        case 0:
        case 1: { // reads small and large, some past the end
            u32 count = next(4) == 0 ? 65536 + next(14000) : next(9000);
            i32 n = file_read(file, got.data(), count);
            std::size_t left = bytes.size() - std::min(here, bytes.size());
            ASSERT_EQ(n, i32(std::min<std::size_t>(count, left))) << "step " << step;
            ASSERT_TRUE(
                std::equal(got.begin(), got.begin() + n, bytes.begin() + std::ptrdiff_t(here)))
                << "step " << step;
            here += std::size_t(n);
            break;
        }
        case 2: {
            u8 byte = 0;
            i32 n = file_read_byte(file, &byte);
            ASSERT_EQ(n, here < bytes.size() ? 1 : 0) << "step " << step;
            if (n == 1) {
                ASSERT_EQ(byte, bytes[here++]) << "step " << step;
            }
            break;
        }
        case 3: { // back or forth, inside the block or far from it
            u32 offset = next(2) == 0 ? u32(here - std::min<std::size_t>(here, next(3000)))
                                      : u32(next(310000));
            ASSERT_TRUE(file_seek_start(file, offset));
            here = offset;
            break;
        }
        case 4: {
            u32 distance = next(2) == 0 ? next(100) : next(120000);
            ASSERT_TRUE(file_seek_forward(file, distance));
            here += distance;
            break;
        }
        case 5: {
            u32 position = 0;
            ASSERT_TRUE(file_position(file, &position));
            ASSERT_EQ(position, here) << "step " << step;
            break;
        }
        case 6:
            if (next(4) != 0) break;
            file_close(file);
            files[h] = file_open_program(path.c_str());
            ASSERT_NE(files[h], no_file);
            here = 0;
            break;
        }
    }
    file_close(files[0]);
    file_close(files[1]);
}

// Writes of any size gather and reach the file whole at the commit, for a new target and for
// one that is replaced.
TEST_F(DosPaths, AReplacementGetsEveryByteWrittenInAnyPieces) {
    std::vector<std::uint8_t> bytes(400000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 13 + i / 509);
    for (bool existing : {false, true}) {
        if (existing) write_file(drive_c / "Games/out.bin", std::string("old"));
        FileHandle file = file_create_replacement("C:\\GAMES\\OUT.BIN");
        ASSERT_NE(file, no_file);
        std::size_t at = 0;
        for (u32 piece : {1u, 8192u, 65535u, 65536u, 70000u, 3u, 100000u}) {
            ASSERT_EQ(file_write(file, bytes.data() + at, piece), i32(piece));
            at += piece;
        }
        ASSERT_EQ(file_write(file, bytes.data() + at, u32(bytes.size() - at)),
                  i32(bytes.size() - at));
        ASSERT_TRUE(file_commit_replacement(file));
        EXPECT_EQ(read_file(drive_c / "Games/out.bin"), bytes) << existing;
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(drive_c / "Games")) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 3u) << "ReadMe.txt, Sub and out.bin only";
    }
}

// A name that another program makes while a new file is written: replaced, unless the
// replacement is to keep out of names made meanwhile ("never"), when the commit fails and the
// other program's file stays; no temporary name is left either way.
TEST_F(DosPaths, ANameMadeWhileAFileIsWrittenIsKeptOnlyWhenAskedTo) {
    for (bool keep : {true, false}) {
        std::filesystem::remove(drive_c / "Games/raced.txt");
        replacement_options(false, keep);
        FileHandle file = file_create_replacement("C:\\GAMES\\RACED.TXT");
        ASSERT_NE(file, no_file);
        ASSERT_EQ(file_write(file, "ours", 4), 4);
        write_file(drive_c / "Games/raced.txt", std::string("theirs"));
        EXPECT_EQ(file_commit_replacement(file), !keep);
        replacement_options(false, false);
        EXPECT_EQ(read_file(drive_c / "Games/raced.txt"),
                  keep ? pack::Bytes({'t', 'h', 'e', 'i', 'r', 's'})
                       : pack::Bytes({'o', 'u', 'r', 's'}));
        for (const auto& entry : std::filesystem::directory_iterator(drive_c / "Games"))
            EXPECT_NE(entry.path().filename().string().rfind(".vantrel", 0), 0u) << keep;
    }
}

// The space set aside for a file's size is a hint to the file system: the file ends with exactly
// its bytes on the disk, and a size far beyond what the stream turns out to hold (a damaged
// record) sets aside a bounded part of it, given back with the file.
TEST_F(DosPaths, AReplacementToldItsSizeHoldsItsBytesAndNoSpaceBeyond) {
    std::vector<std::uint8_t> bytes(3 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    // Small files are not worth the call; from 1 MiB on, the space is set aside.
    for (u32 size : {0u, 5000u, 1u << 20, (1u << 20) + 5000, 3u << 20}) {
        FileHandle file = file_create_replacement("C:\\GAMES\\SIZED.BIN");
        ASSERT_NE(file, no_file);
        file_expect_size(file, size);
        for (u32 at = 0; at < size; at += 8192) {
            u32 piece = std::min<u32>(8192, size - at);
            ASSERT_EQ(file_write(file, bytes.data() + at, piece), i32(piece));
        }
        ASSERT_TRUE(file_commit_replacement(file));
        const std::filesystem::path path = drive_c / "Games/sized.bin";
        EXPECT_EQ(read_file(path), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size));
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        const unsigned long long block = std::max<unsigned long long>(info.st_blksize, 4096);
        EXPECT_LE((unsigned long long)info.st_blocks * 512, (size + block - 1) / block * block)
            << size << " bytes";
    }
    // A record that claims 3 GiB: the file being written holds at most the first 64 MiB set
    // aside, and once discarded, nothing.
    FileHandle file = file_create_replacement("C:\\GAMES\\CLAIMED.BIN");
    ASSERT_NE(file, no_file);
    file_expect_size(file, 3u << 30);
    ASSERT_EQ(file_write(file, bytes.data(), 100), 100);
    struct stat info;
    ASSERT_EQ(fstat(file, &info), 0);
    EXPECT_LE((unsigned long long)info.st_blocks * 512, (64ull << 20) + info.st_blksize);
    file_discard_replacement(file);
    EXPECT_FALSE(std::filesystem::exists(drive_c / "Games/claimed.bin"));
}

// The installer reopens a file it has just committed to set its date; that reopening may skip
// the translation only while the DOS path still names the same file.
TEST_F(DosPaths, AFileJustCommittedIsReopenedByItsPathAsLongAsThePathStillNamesIt) {
    FileHandle file = file_create_replacement("C:\\GAMES\\NEW.TXT");
    ASSERT_NE(file, no_file);
    ASSERT_EQ(file_write(file, "new", 3), 3);
    ASSERT_TRUE(file_commit_replacement(file));
    FileHandle update = file_open_update("C:\\GAMES\\NEW.TXT");
    ASSERT_NE(update, no_file);
    ASSERT_TRUE(file_set_datetime(update, 0x5A21, 0x6000)); // 2025-01-01 12:00:00
    file_close(update);
    struct stat info;
    ASSERT_EQ(stat((drive_c / "Games/new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, unix_time_of_dos(0x5A21, 0x6000));

    // A relative path, then a change of drive: the same DOS path now names D:'s file.
    TempDir drive_d;
    ASSERT_TRUE(drive_map('D', drive_d.path().c_str()));
    write_file(drive_d / "out.txt", std::string("on d"));
    file = file_create_replacement("OUT.TXT");
    ASSERT_NE(file, no_file);
    ASSERT_EQ(file_write(file, "on c", 4), 4);
    ASSERT_TRUE(file_commit_replacement(file));
    set_current_drive(3);
    update = file_open_update("OUT.TXT");
    ASSERT_NE(update, no_file);
    char got[8] = {};
    EXPECT_EQ(file_read(update, got, sizeof got), 4);
    EXPECT_STREQ(got, "on d");
    file_close(update);
    EXPECT_EQ(read_file(drive_c / "out.txt"), pack::Bytes({'o', 'n', ' ', 'c'}));
}

// The overwrite check's lookup of a file that is not there stands in for the create that comes
// right after it; only for that create: another path, another lookup between, or another drive
// made current, and the create looks again.
TEST_F(DosPaths, ACheckThatFindsNothingStandsInOnlyForTheCreateOfThatPathThatFollows) {
    auto create = [](const char* dos, const char* text) {
        FileHandle file = file_create_replacement(dos);
        if (file == no_file) return false;
        u32 length = u32(std::string(text).size());
        return file_write(file, text, length) == i32(length) && file_commit_replacement(file);
    };
    u16 attributes = 0;
    // Found absent, then made: in the directory the check matched, under a lower-case name.
    ASSERT_FALSE(file_get_attributes("C:\\GAMES\\NEW.TXT", &attributes));
    ASSERT_TRUE(create("C:\\GAMES\\NEW.TXT", "new"));
    EXPECT_EQ(read_file(drive_c / "Games/new.txt"), pack::Bytes({'n', 'e', 'w'}));
    // Another path than the one checked.
    ASSERT_FALSE(file_set_attributes("C:\\GAMES\\A.TXT", 0));
    ASSERT_TRUE(create("C:\\GAMES\\B.TXT", "b"));
    EXPECT_TRUE(file_exists(drive_c / "Games/b.txt"));
    EXPECT_FALSE(file_exists(drive_c / "Games/a.txt"));
    // Another program makes the name in another case, and a lookup comes between: the create
    // replaces that file rather than making a second name beside it.
    ASSERT_FALSE(file_get_attributes("C:\\GAMES\\LATE.TXT", &attributes));
    write_file(drive_c / "Games/Late.Txt", std::string("theirs"));
    ASSERT_TRUE(file_get_attributes("C:\\GAMES\\SUB", &attributes));
    ASSERT_TRUE(create("C:\\GAMES\\LATE.TXT", "ours"));
    EXPECT_EQ(read_file(drive_c / "Games/Late.Txt"), pack::Bytes({'o', 'u', 'r', 's'}));
    EXPECT_FALSE(file_exists(drive_c / "Games/late.txt"));
    // A folder tested, made, and tested again: the second test is not the first one's answer.
    ASSERT_FALSE(file_get_attributes("C:\\GAMES\\NEWDIR", &attributes));
    ASSERT_TRUE(dir_create("C:\\GAMES\\NEWDIR"));
    ASSERT_TRUE(file_get_attributes("C:\\GAMES\\NEWDIR", &attributes));
    EXPECT_EQ(attributes, 0x10);
    // A path too long to be kept whole: the create of the shorter path it would be cut to is
    // not the long one's.
    const std::string folder(200, 'x');
    make_dirs(drive_c / ("Games/" + folder));
    const std::string long_path = "C:\\GAMES\\" + folder + "\\" + std::string(100, 'Y');
    const std::string cut = long_path.substr(0, 255);
    ASSERT_FALSE(file_get_attributes(long_path.c_str(), &attributes));
    ASSERT_TRUE(create(cut.c_str(), "cut"));
    EXPECT_TRUE(file_exists(drive_c / ("Games/" + folder + "/" + std::string(45, 'y'))));
    // A relative path checked on C:, then D: made current: the create is D:'s.
    TempDir drive_d;
    ASSERT_TRUE(drive_map('D', drive_d.path().c_str()));
    ASSERT_FALSE(file_get_attributes("OUT.TXT", &attributes));
    set_current_drive(3);
    ASSERT_TRUE(create("OUT.TXT", "d"));
    EXPECT_TRUE(file_exists(drive_d / "out.txt"));
    EXPECT_FALSE(file_exists(drive_c / "out.txt"));
}

} // namespace

TEST_F(DosPaths, EntriesMadeBehindTheRunsBackAreStillMatched) {
    std::string host;
    ASSERT_EQ(translate("C:\\GAMES\\LATE.TXT", PathUse::create, &host), PathResult::ok);
    EXPECT_EQ(host, root + "/Games/late.txt");
    // Another program makes the name in another case; the next look at the directory sees it.
    write_file(drive_c / "Games/Late.Txt", std::string("x"));
    ASSERT_EQ(translate("C:\\GAMES\\LATE.TXT", PathUse::create, &host), PathResult::ok);
    EXPECT_EQ(host, root + "/Games/Late.Txt");
    // And names the run itself creates are known at once.
    ASSERT_TRUE(dir_create("C:\\GAMES\\NEWDIR"));
    ASSERT_EQ(translate("C:\\GAMES\\NEWDIR", PathUse::existing, &host), PathResult::ok);
    EXPECT_EQ(host, root + "/Games/newdir");
}

// Past any fixed table's size, files made one after another in a directory are still looked up
// in the name cache: the directory is read once, not once per file; and the levels above it,
// matched whatever their case, do not push it out of the cache.
TEST_F(DosPaths, AVeryLargeDirectoryIsReadOnceForAllTheFilesMadeInIt) {
    const std::string dir = drive_c / "Games/Many";
    make_dirs(dir);
    const int old_files = 60000, new_files = 2000;
    for (int i = 0; i < old_files; ++i) {
        std::string name = dir + "/old" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    const unsigned long read_before = name_cache_entries_read_for_tests();
    for (int i = 0; i < new_files; ++i) {
        std::string dos = "C:\\GAMES\\MANY\\NEW" + std::to_string(i);
        FileHandle file = file_create_replacement(dos.c_str());
        ASSERT_NE(file, no_file) << dos;
        ASSERT_TRUE(file_commit_replacement(file)) << dos;
    }
    // The directory once, and the few entries of the two levels above it for each file.
    EXPECT_LE(name_cache_entries_read_for_tests() - read_before,
              unsigned(old_files + new_files + 2 + 10 * new_files));
    // And what the cache holds still finds every old name whatever its case.
    std::string host;
    ASSERT_EQ(translate("C:\\GAMES\\MANY\\OLD59999", PathUse::create, &host), PathResult::ok);
    EXPECT_EQ(host, root + "/Games/Many/old59999");
    EXPECT_TRUE(file_exists(dir + "/new1999"));
}
