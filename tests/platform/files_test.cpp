// DOS paths on host directories, against real temporary directories.
#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/posix/host.h"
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
