// Whole installations in process: real -lh5- streams, real directories, scripted keys.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/host_install.h"
#include "app/installation.h"
#include "app/installer_run.h"
#include "app/payload_table.h"
#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/folders.h"
#include "payload/folder_table.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/key_script.h"
#include "support/linux_names_table.h"
#include "support/screen_cells.h"
#include "support/temp_dir.h"

namespace {

const std::string intro_key = " ", enter = "\r", escape = "\x1b";

// The screen's row as text, at a key of the script.
std::string row_at(std::size_t key, int row) {
    std::string text;
    for (int col = 0; col < 80; ++col)
        text += screens_at_keys().at(key).cells[std::size_t((row * 80 + col) * 2)];
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class Installation : public ::testing::Test {
protected:
    // Also called again inside a test for each of its cases: it starts from an empty drive.
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(drive.path()))
            std::filesystem::remove_all(entry.path());
        platform_reset_for_tests();
        installer = InstallerRun{};
        whole_file_checked = true;
        ASSERT_TRUE(drive_map('C', drive.path().c_str()));
        header = sample_header();
        header.default_dir = "\\GAMES\\DEMO";
        header.overwrite_mode = 2;
    }
    int install(const std::vector<pack::EntryRecord>& entries, const std::string& keys,
                std::size_t cut = std::string::npos) {
        pack::Bytes payload = pack::payload_bytes(header, entries);
        if (cut != std::string::npos) payload.resize(cut);
        write_file(setup, image_with_payload(20000, payload));
        return run(keys);
    }
    int run(const std::string& keys) {
        installer = InstallerRun{};
        script_keys(keys);
        char* argv[] = {setup.data(), nullptr};
        int status = run_installer(1, argv);
        if (installer.payload.file > 0) file_close(installer.payload.file);
        EXPECT_EQ(keys_script_taken(), keys.size()) << "keys left over";
        return status;
    }
    // The installation step alone, as the run reaches it with Enter at the prompt: the screens
    // it leaves are the list's.
    void install_step_only(const std::vector<pack::EntryRecord>& entries) {
        write_file(setup, image_with_payload(20000, pack::payload_bytes(header, entries)));
        ASSERT_TRUE(payload_open(setup.c_str(), &installer.payload));
        ASSERT_TRUE(payload_read_header(&installer.payload, &installer.header));
        payload_table_load(&installer);
        console_cursor(0);
        script_keys(enter);
        run_installation(&installer);
        file_close(installer.payload.file);
        EXPECT_FALSE(installer.not_installed);
    }
    std::string installed(const std::string& name) { return drive / ("games/demo/" + name); }
    static std::vector<std::string> leftovers(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().filename().string().rfind(".vantrel", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    }

    TempDir drive;
    TempDir files;
    std::string setup = files / "setup";
    pack::HeaderFields header;
};

// Three files of real streams plus an empty one; built once, the encoder being slow to start.
const std::vector<pack::EntryRecord>& three_files() {
    static const std::vector<pack::EntryRecord> entries = [] {
        std::vector<pack::EntryRecord> made = jlha_entries({
            {"README.TXT", sample_text(3000, 1), "Read me first", 0x5A21, 0x6000},
            {"DATA.BIN", sample_text(30000, 2), "", 0x5B3F, 0x7BBD},
            {"TOOLS.TXT", sample_text(9000, 3), "Some tools", 0x4E6A, 0x0421},
        });
        pack::EntryRecord empty;
        empty.name = "EMPTY.TXT";
        empty.description = "nothing in it";
        empty.file_date = 0x5A21;
        empty.file_time = 0x0001;
        made.insert(made.begin() + 2, empty);
        return made;
    }();
    return entries;
}

std::time_t local_time_of(std::uint16_t date, std::uint16_t time) {
    std::tm local{};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

} // namespace

TEST_F(Installation, EveryFileWithItsContentsAndStoredDate) {
    header.readme_name = "README.TXT";
    const auto& entries = three_files();
    EXPECT_EQ(install(entries, intro_key + enter + escape), exit_installed);
    for (const pack::EntryRecord& entry : entries) {
        std::string lower = entry.name;
        for (char& c : lower) c = char(std::tolower(c));
        std::string path = installed(lower);
        ASSERT_TRUE(file_exists(path)) << path;
        EXPECT_EQ(read_file(path).size(), entry.uncompressed_size);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // DATA.BIN's stored date, 2025-09-31, is no real one: it gets the nearest, 2025-09-30.
        std::uint16_t date = entry.name == "DATA.BIN" ? 0x5B3E : entry.file_date;
        EXPECT_EQ(info.st_mtime, local_time_of(date, entry.file_time)) << entry.name;
    }
    EXPECT_EQ(read_file(installed("tools.txt")), sample_text(9000, 3));
    // The destination is now the current drive and directory.
    EXPECT_EQ(current_drive(), 2);
    EXPECT_STREQ(drive_current_directory('C'), "games/demo");
    // The completion screen.
    EXPECT_EQ(row_text(1), " Sample was installed.");
    EXPECT_EQ(row_text(2), "First line 100%");
    EXPECT_TRUE(leftovers(drive.path()).empty());
}

TEST_F(Installation, TheMainScreenListAndGaugesAfterTheLastFile) {
    header.readme_name = "README.TXT";
    install(three_files(), intro_key + enter + escape);
    // At the Escape, the read-me is up; the main screen stands behind it, so look at the
    // prompt's screen for the frame and at the read-me's for its content.
    EXPECT_EQ(row_at(1, 0), " Sample Setup");
    EXPECT_EQ(row_at(1, 24), " Vantrel v1.00");
    EXPECT_EQ(row_at(1, 6).substr(0, 3), "\xB1\xB1\xB1");
    EXPECT_EQ(row_at(2, 0).substr(0, 20), " File Browser : Use ");
    pack::Bytes readme = sample_text(3000, 1);
    std::string first_line(readme.begin(), readme.end());
    EXPECT_EQ(row_at(2, 1), first_line.substr(0, first_line.find('\r')));
}

TEST_F(Installation, TheListAndTheGaugesAfterTheLastFile) {
    // Nine files: the list shows the last seven. The phase frees its windows without closing
    // them, so right after it returns the main screen still stands.
    std::vector<pack::EntryRecord> entries = three_files();
    for (const char* name : {"E5.TXT", "E6.TXT", "E7.TXT", "E8.TXT", "E9.TXT"}) {
        entries.push_back(entries[3]);
        entries.back().name = name;
        entries.back().description = "";
    }
    install_step_only(entries);
    EXPECT_EQ(row_text(0), " Sample Setup");
    EXPECT_EQ(row_text(24), " Vantrel v1.00");
    auto list_line = [](int row) { return row_chars(row, 3, 74); };
    auto line = [](const std::string& text) {
        return "\xB3 " + text + std::string(71 - text.size(), ' ') + "\xB3";
    };
    EXPECT_EQ(list_line(5).substr(0, 1), "\xDA");
    EXPECT_EQ(list_line(6), line("EMPTY.TXT : nothing in it"));
    EXPECT_EQ(list_line(7), line("TOOLS.TXT : Some tools"));
    EXPECT_EQ(list_line(8), line("E5.TXT"));
    EXPECT_EQ(list_line(12), line("E9.TXT"));
    EXPECT_EQ(list_line(13), line(""));
    EXPECT_EQ(cell_attr(5, 12), 0x0B);
    EXPECT_EQ(list_line(17), line("  Current file                       Total"));
    EXPECT_EQ(row_chars(18, 7, 30), std::string(30, '\xDB'));
    EXPECT_EQ(row_chars(18, 42, 30), std::string(30, '\xDB'));
    EXPECT_EQ(cell_attr(42, 18), 0x3B);
    EXPECT_EQ(row_chars(20, 0, 3), "\xB1\xB1\xB1");
    EXPECT_EQ(cell_attr(0, 20), 0x07);
    EXPECT_FALSE(display().blink); // bright backgrounds while the main screen is up
}

TEST_F(Installation, EscapeAtThePromptWritesNothing) {
    EXPECT_EQ(install(three_files(), intro_key + escape), exit_not_installed);
    EXPECT_FALSE(file_exists(drive / "games"));
    EXPECT_EQ(row_text(1), " Sample was not installed.");
    EXPECT_EQ(cell_attr(0, 1), 0x4F);
    EXPECT_EQ(row_text(2), "");
    EXPECT_STREQ(drive_current_directory('C'), "");
}

TEST_F(Installation, RejectedDestinationsAreReportedAndAskedAgain) {
    make_dirs(drive / "dir");
    write_file(drive / "dir/file", std::string("x"));
    const std::string invalid = "That drive and directory is invalid.";
    const std::string no_room = "That drive doesn't have enough free space.";
    struct Case {
        std::string typed;
        std::string message;
    };
    const Case table[] = {
        {"A:\\X", invalid},
        {"a:\\x", invalid},
        {"B:\\X", invalid},
        {"1:\\X", invalid},
        {".\\X", invalid},
        {" ", invalid},
        {"C:\\DIR\\FILE\\SUB", invalid},
        {"C:\\NEW\\DIR\\FILE", ""},
        {"Q:\\X", invalid},
        {"Q:X", invalid},
        {"C:\\NEW\\SUB\\X:Y", invalid}, // NEW and SUB made, then X:Y refused
        {"NEW\\SUB\\X:Y", invalid},
        // As DOS takes a path: each level 8.3 and no device, within its 64 characters.
        {"C:\\" + std::string(60, 'A') + "\\" + std::string(60, 'B'), invalid},
        {"DIR\\" + std::string(60, 'A') + "\\" + std::string(60, 'B'), invalid},
        {"C:\\TOOLONGNAME\\ZORG", invalid},
        {"C:\\DIR\\TOOLONG.TEXT", invalid},
        {"C:\\CON\\ZORG", invalid},
        {"C:\\NUL\\ZORG", invalid},
        {"C:\\ZORG\\LPT1.DOC", invalid},
    };
    for (const Case& entry : table) {
        SetUp();
        make_dirs(drive / "dir");
        write_file(drive / "dir/file", std::string("x"));
        if (entry.message.empty()) {
            EXPECT_EQ(install({}, intro_key + entry.typed + enter), exit_installed) << entry.typed;
            continue;
        }
        EXPECT_EQ(install({}, intro_key + entry.typed + enter + "k" + escape), exit_not_installed)
            << entry.typed;
        // No folder made for a refused destination is left behind.
        std::vector<std::string> left;
        for (const auto& found : std::filesystem::recursive_directory_iterator(drive.path()))
            left.push_back(found.path().string().substr(drive.path().size()));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"/dir", "/dir/file"})) << entry.typed;
        EXPECT_EQ(row_at(1 + entry.typed.size() + 1, 12).find(entry.message) != std::string::npos,
                  true)
            << entry.typed << ": " << row_at(1 + entry.typed.size() + 1, 12);
        // The prompt came back with its pre-filled text.
        EXPECT_EQ(row_at(1 + entry.typed.size() + 2, 10).substr(11, 13), "C:\\GAMES\\DEMO");
    }
    EXPECT_FALSE(file_exists(drive / "a"));
}

// The box keeps its fixed text; the host's reason stands in the status line while it is up.
TEST_F(Installation, TheReasonOfARefusalStandsInTheStatusLine) {
    make_dirs(drive / "dir");
    write_file(drive / "dir/file", std::string("x"));
    const std::string typed = "C:\\DIR\\FILE\\SUB";
    EXPECT_EQ(install({}, intro_key + typed + enter + "k" + escape), exit_not_installed);
    const std::size_t box = 1 + typed.size() + 1;
    EXPECT_NE(row_at(box, 12).find("That drive and directory is invalid."), std::string::npos);
    EXPECT_EQ(row_at(box, 24), " Vantrel v1.00 - Not a directory");
    EXPECT_EQ(row_at(box + 1, 24), " Vantrel v1.00"); // the prompt again
}

TEST_F(Installation, FreeSpaceEqualToTheTotalIsEnough) {
    const auto& entries = three_files();
    u32 total = 0;
    for (const auto& entry : entries) total += entry.uncompressed_size;
    disk_free_for_tests(total - 1);
    EXPECT_EQ(install(entries, intro_key + enter + "k" + escape), exit_not_installed);
    EXPECT_NE(row_at(2, 12).find("That drive doesn't have enough free space."), std::string::npos);
    // The folders made for the refused destination are gone again.
    EXPECT_FALSE(file_exists(drive / "games"));
    disk_free_for_tests(total);
    EXPECT_EQ(install(entries, intro_key + enter), exit_installed);
}

// An entry that claims more than the drive has free is refused before a byte is written, even
// where the header's total passed the check at the prompt; the next file that fits goes on.
TEST_F(Installation, AFileLargerThanTheFreeSpaceIsNotWrittenAtAll) {
    const auto& entries = three_files(); // README.TXT 3,000, DATA.BIN 30,000, TOOLS.TXT 9,000
    header.total_size = 1000;            // a header that understates what follows
    header.overwrite_mode = 1;
    disk_free_for_tests(20000);
    EXPECT_EQ(install(entries, intro_key + enter + "k"), exit_not_installed);
    EXPECT_NE(row_at(2, 12).find("DATA.BIN could not be written."), std::string::npos);
    EXPECT_FALSE(file_exists(installed("data.bin")));
    EXPECT_EQ(read_file(installed("tools.txt")), sample_text(9000, 3));
    EXPECT_TRUE(leftovers(drive.path()).empty());
}

// The free space is asked at the prompt and for the first file, then counted down by what each
// file claims in whole clusters of 32 KiB; a file that would bring the count within 16 MiB of
// the end asks the drive again, so a file is refused only on a fresh answer.
TEST_F(Installation, FreeSpaceIsAskedAgainOnlyNearTheLimit) {
    struct Case {
        long long free;
        unsigned long asks;
    };
    const Case table[] = {
        {1ll << 30, 2},          // the prompt and the first file
        {(16 << 20) + 40000, 4}, // every file that claims a cluster, the empty one on the count
    };
    for (const Case& entry : table) {
        SetUp();
        disk_free_for_tests(entry.free);
        EXPECT_EQ(install(three_files(), intro_key + enter), exit_installed);
        EXPECT_EQ(disk_free_asks_for_tests(), entry.asks) << entry.free;
        EXPECT_EQ(read_file(installed("tools.txt")), sample_text(9000, 3));
    }
}

TEST_F(Installation, DestinationsOfEveryForm) {
    struct Case {
        std::string typed;
        std::string dir; // where the files land, below the drive
    };
    const Case table[] = {
        {"\\GAMES", "games"},
        {"C:\\", ""},
        {"C:", ""},
        {"\\", ""},
        {"C:\\A\\\\B\\", "a/b"},
        // As DOS reads them: no drive is the current drive, no leading backslash is below that
        // drive's current directory (its root at the start).
        {"X", "x"},
        {"GAMES\\X", "games/x"},
        {"C:GAMES", "games"},
        {"C:GAMES\\X", "games/x"},
        {"APPS", "apps"}, // a name that begins with A or B is no drive
        {"B", "b"},
    };
    for (const Case& entry : table) {
        SetUp();
        EXPECT_EQ(install(three_files(), intro_key + entry.typed + enter), exit_installed)
            << entry.typed;
        EXPECT_EQ(read_file(drive / (entry.dir + "/tools.txt")), sample_text(9000, 3))
            << entry.typed;
        // The destination made current is the one the files went to.
        EXPECT_EQ(drive_current_directory('C'), entry.dir) << entry.typed;
    }

    // At the root the question names the file as DOS would, with one backslash.
    SetUp();
    write_file(drive / "readme.txt", std::string("old"));
    EXPECT_EQ(install(three_files(), intro_key + "C:" + enter + "a"), exit_installed);
    EXPECT_NE(row_at(4, 9).find(" c:\\readme.txt "), std::string::npos) << row_at(4, 9);

    // Below the current directory of the drive, and on another drive, whose free space is asked.
    SetUp();
    make_dirs(drive / "base");
    ASSERT_TRUE(change_directory("C:\\BASE"));
    EXPECT_EQ(install(three_files(), intro_key + "SUB" + enter), exit_installed);
    EXPECT_EQ(read_file(drive / "base/sub/tools.txt"), sample_text(9000, 3));
    SetUp();
    TempDir drive_d;
    ASSERT_TRUE(drive_map('D', drive_d.path().c_str()));
    set_current_drive(3);
    EXPECT_EQ(install(three_files(), intro_key + "APPS" + enter), exit_installed);
    EXPECT_EQ(read_file(drive_d / "apps/tools.txt"), sample_text(9000, 3));
    EXPECT_EQ(current_drive(), 3);
}

TEST_F(Installation, TheOverwriteModes) {
    struct Case {
        u16 mode;
        std::string answers; // one per existing file: readme.txt, then tools.txt
        bool readme_replaced, tools_replaced;
    };
    const Case table[] = {
        {0, "", false, false},
        {1, "", true, true},
        {2, "yn", true, false},
        {2, "NY", false, true},
        {2, "a", true, true},
        {2, "xzA", true, true},
        // Modes the installer does not know ask, as the default does; none installs nothing.
        {3, "yn", true, false},
        {0x100, "a", true, true},
    };
    for (const Case& entry : table) {
        SetUp();
        header.overwrite_mode = entry.mode;
        make_dirs(drive / "games/demo");
        write_file(installed("readme.txt"), std::string("old readme"));
        write_file(installed("tools.txt"), std::string("old tools"));
        chmod(installed("tools.txt").c_str(), 0444);
        EXPECT_EQ(install(three_files(), intro_key + enter + entry.answers), exit_installed)
            << entry.mode << entry.answers;
        EXPECT_EQ(read_file(installed("readme.txt")) == sample_text(3000, 1), entry.readme_replaced)
            << entry.mode << entry.answers;
        EXPECT_EQ(read_file(installed("tools.txt")) == sample_text(9000, 3), entry.tools_replaced)
            << entry.mode << entry.answers;
        EXPECT_TRUE(file_exists(installed("data.bin"))) << entry.mode;
    }
}

TEST_F(Installation, DamagedFilesAreReportedAndTheRestInstalled) {
    std::vector<pack::EntryRecord> entries = three_files();
    entries[0].crc ^= 1; // README.TXT: a CRC that does not match
    entries[1].stream[entries[1].stream.size() / 2] ^= 0x55; // DATA.BIN: a damaged stream
    make_dirs(drive / "games/demo");
    write_file(installed("readme.txt"), std::string("good old file"));
    header.overwrite_mode = 1;
    EXPECT_EQ(install(entries, intro_key + enter + "k" + "k"), exit_not_installed);
    EXPECT_NE(row_at(2, 12).find("README.TXT is damaged and was not installed."),
              std::string::npos);
    EXPECT_NE(row_at(3, 12).find("DATA.BIN is damaged and was not installed."), std::string::npos);
    EXPECT_EQ(read_file(installed("readme.txt")),
              pack::Bytes({'g', 'o', 'o', 'd', ' ', 'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'}));
    EXPECT_FALSE(file_exists(installed("data.bin")));
    EXPECT_EQ(read_file(installed("tools.txt")), sample_text(9000, 3));
    EXPECT_EQ(row_text(1), " Sample was not installed.");
    EXPECT_TRUE(leftovers(drive.path()).empty());
}

TEST_F(Installation, NamesThatWouldLeaveTheDestinationWriteNothing) {
    std::vector<pack::EntryRecord> entries;
    for (const char* name : {"..\\EVIL.TXT", "C:EVIL", "A/B.TXT", "..", ".", "TOOLONGNA.TXT",
                             "NAME.TEXT", "A.B.C", "SP ACE.TXT", "\x01.TXT"}) {
        pack::EntryRecord entry = three_files()[3];
        entry.name = name;
        entries.push_back(entry);
    }
    entries.push_back(three_files()[3]); // TOOLS.TXT, a good one after them all
    std::string keys = intro_key + enter;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) keys += "k";
    EXPECT_EQ(install(entries, keys), exit_not_installed);
    EXPECT_NE(row_at(2, 12).find("..\\EVIL.TXT is not a valid file name and was not installed."),
              std::string::npos);
    EXPECT_EQ(read_file(installed("tools.txt")), sample_text(9000, 3));
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.path())) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 3u); // games, games/demo, games/demo/tools.txt
    EXPECT_FALSE(file_exists(drive / "games/evil.txt"));
}

// A device's name is a file on POSIX but the device itself on DOS: refused on both.
TEST_F(Installation, DeviceNamesAreNotInstalled) {
    for (const char* name : {"CON", "nul.txt", "Com1.Dat", "LPT9", "CLOCK$", "aux.c"}) {
        SetUp();
        std::vector<pack::EntryRecord> entries = {three_files()[3], three_files()[3]};
        entries[0].name = name;
        EXPECT_EQ(install(entries, intro_key + enter + "k"), exit_not_installed) << name;
        EXPECT_NE(row_at(2, 12).find(std::string(name) +
                                     " is not a valid file name and was not installed."),
                  std::string::npos)
            << name;
        EXPECT_EQ(read_file(installed("tools.txt")), sample_text(9000, 3)) << name;
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.path())) {
            (void)entry;
            ++count;
        }
        EXPECT_EQ(count, 3u) << name; // games, games/demo, games/demo/tools.txt
    }
}

TEST_F(Installation, APayloadCutShortEndsWithTheFailureForm) {
    const auto& entries = three_files();
    // Offsets: marker and header, then per file a record, the size, the stream.
    std::vector<std::size_t> cuts;
    std::size_t at = 13 + 6486;
    for (const auto& entry : entries) {
        cuts.push_back(at);                                    // at a record boundary
        cuts.push_back(at + 40);                               // inside the record
        cuts.push_back(at + 77 + 2);                           // inside the size
        cuts.push_back(at + 77 + 4 + entry.stream.size() / 2); // inside the stream
        at += 77 + 4 + entry.stream.size();
    }
    cuts.push_back(at);      // before the end record
    cuts.push_back(at + 30); // inside it
    header.readme_name = "README.TXT";
    for (std::size_t cut : cuts) {
        SetUp();
        // The run's own handling of a file that ends early, as when it is cut while it
        // installs: the check of the whole file beforehand would end the run at the intro.
        whole_file_checked = false;
        header.readme_name = "README.TXT";
        EXPECT_EQ(install(entries, intro_key + enter + "k", cut), exit_not_installed) << cut;
        EXPECT_NE(row_at(2, 12).find("The installation file is incomplete."), std::string::npos)
            << cut;
        EXPECT_EQ(row_text(1), " Sample was not installed.");
        EXPECT_TRUE(leftovers(drive.path()).empty()) << cut;
        EXPECT_STREQ(drive_current_directory('C'), "") << cut;
        // Files before the cut are whole; none is partial.
        for (const auto& entry : entries) {
            std::string lower = entry.name;
            for (char& c : lower) c = char(std::tolower(c));
            if (file_exists(installed(lower))) {
                EXPECT_EQ(read_file(installed(lower)).size(), entry.uncompressed_size) << cut;
            }
        }
    }
}

TEST_F(Installation, AReadMeNameMustBeARelativePathOfPlainNames) {
    make_dirs(drive / "outside");
    write_file(drive / "outside/readme.txt", std::string("not ours"));
    for (const char* name :
         {"..\\OUTSIDE\\README.TXT", "C:\\OUTSIDE\\README.TXT", "\\README.TXT"}) {
        SetUp();
        make_dirs(drive / "outside");
        write_file(drive / "outside/readme.txt", std::string("not ours"));
        header.readme_name = name;
        // No read-me is shown, so no Escape is needed to leave it.
        EXPECT_EQ(install(three_files(), intro_key + enter), exit_installed) << name;
    }
    SetUp();
    header.readme_name = "DOCS\\README.TXT";
    make_dirs(drive / "games/demo/docs");
    write_file(drive / "games/demo/docs/readme.txt", std::string("in a subdirectory"));
    EXPECT_EQ(install(three_files(), intro_key + enter + escape), exit_installed);
    EXPECT_EQ(row_at(2, 1), "in a subdirectory");
}

TEST_F(Installation, AFirstRecordThatIsTheEndRecordInstallsNothing) {
    header.readme_name = "README.TXT";
    make_dirs(drive / "games/demo");
    write_file(installed("readme.txt"), std::string("already there"));
    EXPECT_EQ(install({}, intro_key + enter + escape), exit_installed);
    EXPECT_EQ(row_at(2, 1), "already there");
    EXPECT_STREQ(drive_current_directory('C'), "games/demo");
}

namespace {

// A tree as a distribution has it: a program at the top, data two levels down, a read-me in a
// folder, a file in a folder whose path is too long for its line beside a long description,
// and an empty folder.
std::vector<pack::EntryRecord> tree_files() {
    std::vector<pack::EntryRecord> entries = jlha_entries({
        {"GAME.EXE", sample_text(2000, 4), "The game", 0x5A21, 0x6000},
        {"L1.DAT", sample_text(6000, 5), "", 0x4E6A, 0x0421},
        {"README.TXT", sample_text(3000, 6), "Read me", 0x5A21, 0x6000},
        {"DEEP.TXT", sample_text(1000, 7), std::string(49, 'd'), 0x5A21, 0x6000},
    });
    entries[0].executable = true;
    entries[1].folder = "DATA\\LEVELS";
    entries[2].folder = "DOCS";
    entries[3].folder = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH";
    return pack::with_folder_table(entries, {"SAVES\\SLOT1"});
}

// The table record of a payload, from the table's bytes as given.
pack::EntryRecord table_record(const pack::Bytes& table) {
    pack::EntryRecord record;
    record.name = folder_table_name;
    record.uncompressed_size = std::uint32_t(table.size());
    record.crc = compress::crc16(table);
    record.stream = compress::encode_lh5(table);
    return record;
}

// Every file and directory under `root`, relative to it.
std::vector<std::string> tree_of(const std::string& root) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(std::filesystem::relative(entry.path(), root).string() +
                        (entry.is_directory() ? "/" : ""));
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string screen_at(std::size_t key) {
    std::string text;
    for (int row = 0; row < 25; ++row) text += row_at(key, row) + "\n";
    return text;
}

} // namespace

TEST_F(Installation, AFolderTreeWithAProgramAnEmptyFolderAndTheReadMeInAFolder) {
    header.readme_name = "DOCS\\README.TXT";
    std::vector<pack::EntryRecord> entries = tree_files();
    EXPECT_EQ(install(entries, intro_key + enter + escape), exit_installed);
    EXPECT_EQ(
        tree_of(drive / "games/demo"),
        (std::vector<std::string>{"abcdefgh/", "abcdefgh/abcdefgh/", "abcdefgh/abcdefgh/abcdefgh/",
                                  "abcdefgh/abcdefgh/abcdefgh/deep.txt", "data/", "data/levels/",
                                  "data/levels/l1.dat", "docs/", "docs/readme.txt", "game.exe",
                                  "saves/", "saves/slot1/"}));
    EXPECT_EQ(read_file(installed("data/levels/l1.dat")), sample_text(6000, 5));
    mode_t mask = umask(0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(installed("game.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0777 & ~mask);
    ASSERT_EQ(stat(installed("data/levels/l1.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(info.st_mtime, local_time_of(0x4E6A, 0x0421));
    // The read-me is shown from its folder, its first line in the browser's 80 columns.
    pack::Bytes readme = sample_text(3000, 6);
    std::string first_line(readme.begin(), readme.end());
    first_line = first_line.substr(0, std::min<std::size_t>(first_line.find('\r'), 80));
    EXPECT_EQ(row_at(2, 1), first_line.substr(0, first_line.find_last_not_of(' ') + 1));
    EXPECT_TRUE(leftovers(drive.path()).empty());
}

// The payload's deepest path (ABCDEFGH\ABCDEFGH\ABCDEFGH\DEEP.TXT, 35 characters) must fit
// below the destination within DOS's 64 characters, or every file there would fail on DOS: such a
// destination is refused at the prompt, before anything is made.
TEST_F(Installation, TheDestinationAndTheDeepestPathWithinDosLimit) {
    struct Case {
        std::string typed;
        int status;
    };
    const Case cases[] = {
        {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCC", exit_installed},      // 28 + 1 + 35 = 64
        {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC", exit_not_installed}, // 65
    };
    for (const Case& c : cases) {
        SetUp();
        std::string keys = intro_key + c.typed + enter + (c.status == 0 ? "" : "k" + escape);
        EXPECT_EQ(install(tree_files(), keys), c.status) << c.typed;
        if (c.status != 0) {
            EXPECT_TRUE(std::filesystem::is_empty(drive.path())) << c.typed;
            EXPECT_NE(
                row_at(1 + c.typed.size() + 1, 12).find("That drive and directory is invalid."),
                std::string::npos);
        } else {
            EXPECT_TRUE(file_exists(
                drive / "aaaaaaaa/bbbbbbbb/ccccccc/abcdefgh/abcdefgh/abcdefgh/deep.txt"));
        }
    }
}

TEST_F(Installation, TheListShowsEachPathCutAtTheFrontWhenItDoesNotFit) {
    install_step_only(tree_files());
    auto line = [](const std::string& text) {
        return "\xB3 " + text + std::string(71 - text.size(), ' ') + "\xB3";
    };
    // The table is no file of the list: four files, the last on the line above the bottom.
    EXPECT_EQ(row_chars(9, 3, 74), line("GAME.EXE : The game"));
    EXPECT_EQ(row_chars(10, 3, 74), line("DATA\\LEVELS\\L1.DAT"));
    EXPECT_EQ(row_chars(11, 3, 74), line("DOCS\\README.TXT : Read me"));
    // 70 columns: the path keeps its last 18 characters beside " : " and 49 of description.
    EXPECT_EQ(row_chars(12, 5, 70), "...CDEFGH\\DEEP.TXT : " + std::string(49, 'd'));
}

TEST_F(Installation, AReaderThatKnowsOnlyFlatPayloadsInstallsFlatAndHarmlessly) {
    folder_tables_read = false;
    header.readme_name = "DOCS\\README.TXT";
    EXPECT_EQ(install(tree_files(), intro_key + enter), exit_installed);
    folder_tables_read = true;
    // Every file flat in the destination, the table among them; no folder, nothing elsewhere.
    EXPECT_EQ(tree_of(drive.path()),
              (std::vector<std::string>{"games/", "games/demo/", "games/demo/$$$v_ext.$$$",
                                        "games/demo/deep.txt", "games/demo/game.exe",
                                        "games/demo/l1.dat", "games/demo/readme.txt"}));
    EXPECT_EQ(read_file(installed("l1.dat")), sample_text(6000, 5));
}

TEST_F(Installation, HostileFolderTablesAreRefusedAndNothingIsWritten) {
    std::vector<pack::EntryRecord> one = jlha_entries({{"A.TXT", sample_text(2000, 9), ""}});
    auto with_folder = [&](const std::string& folder) {
        std::vector<pack::EntryRecord> entries = one;
        entries[0].folder = folder;
        std::vector<std::string> folders = {folder};
        std::vector<pack::EntryRecord> payload = {
            table_record(pack::folder_table_bytes(entries, folders))};
        payload.push_back(one[0]);
        return payload;
    };
    pack::Bytes good = pack::folder_table_bytes(one, {});
    pack::Bytes later = good;
    later[4] = 3;
    std::vector<pack::EntryRecord> damaged = {table_record(good), one[0]};
    damaged[0].crc ^= 1;
    std::vector<pack::EntryRecord> cut = {table_record(pack::Bytes(good.begin(), good.end() - 1)),
                                          one[0]};
    pack::Bytes past_folders = good;
    past_folders[10] = 1; // folder 1 of none
    pack::Bytes none_described = pack::folder_table_bytes({}, {});
    // One message for every table that cannot be used.
    const std::string invalid_folder = "The installation's list of folders cannot be used.";
    const std::string damaged_list = invalid_folder;
    struct Case {
        const char* what;
        std::vector<pack::EntryRecord> payload;
        std::string message;
        // Found only when the records are read, after the prompt (the table itself is sound).
        bool after_the_prompt = false;
    };
    const Case cases[] = {
        {"a level ..", with_folder("..\\OUTSIDE"), invalid_folder},
        {"a level .. further in", with_folder("DATA\\..\\..\\OUTSIDE"), invalid_folder},
        {"a drive", with_folder("C:\\OUTSIDE"), invalid_folder},
        {"the root", with_folder("\\OUTSIDE"), invalid_folder},
        {"a device", with_folder("DATA\\NUL"), invalid_folder},
        {"a path past the limit", with_folder(std::string(14 * 8, 'A')), invalid_folder},
        {"an index past the folders", {table_record(past_folders), one[0]}, damaged_list},
        {"more records than described", {table_record(none_described), one[0]}, damaged_list},
        {"a table cut short", cut, damaged_list},
        {"a damaged table", damaged, damaged_list},
        {"a later version", {table_record(later), one[0]}, invalid_folder},
    };
    for (const Case& c : cases) {
        SetUp();
        // The table is read before the intro: the message comes in place of the prompt, and as
        // nothing was asked, nothing is made, not even the destination.
        const std::size_t message_key = c.after_the_prompt ? 2 : 1;
        EXPECT_EQ(install(c.payload, intro_key + (c.after_the_prompt ? enter : "") + " "),
                  exit_not_installed)
            << c.what;
        EXPECT_NE(screen_at(message_key).find(c.message), std::string::npos)
            << c.what << screen_at(message_key);
        EXPECT_EQ(row_text(1), " Sample was not installed.") << c.what;
        const std::vector<std::string> made =
            c.after_the_prompt ? std::vector<std::string>{"games/", "games/demo/"}
                               : std::vector<std::string>{};
        EXPECT_EQ(tree_of(drive.path()), made) << c.what;
    }
    // A table that describes more records than the payload holds is found out by their count,
    // before anything is asked or made.
    SetUp();
    std::vector<pack::EntryRecord> two = {one[0], one[0]};
    two[1].name = "B.TXT";
    std::vector<pack::EntryRecord> short_payload = {table_record(pack::folder_table_bytes(two, {})),
                                                    one[0]};
    EXPECT_EQ(install(short_payload, intro_key + " "), exit_not_installed);
    EXPECT_NE(screen_at(1).find(damaged_list), std::string::npos) << screen_at(1);
    EXPECT_EQ(tree_of(drive.path()), std::vector<std::string>{});
}

namespace {

// A Linux tree as the packing tool lays it out: the record of its Linux names behind the folder
// table, the records with their 8.3 aliases, a link that a reader of the 8.3 names leaves out.
std::vector<pack::EntryRecord> linux_tree_files() {
    std::vector<pack::EntryRecord> entries = jlha_entries({
        {"FROBCTL", sample_text(2000, 11), "", 0x5A21, 0x6000},
        {"README", sample_text(900, 12), "", 0x5A21, 0x6000},
        {"README~1", sample_text(800, 13), "", 0x5A21, 0x6000},
    });
    entries[0].folder = "BIN";
    entries[0].executable = true;
    std::vector<u8> names =
        table_of({folder_entry("bin"), file_entry("bin/frobctl", 0755), file_entry("README"),
                  file_entry("readme"), link_entry("bin/up", "..")});
    pack::EntryRecord record = table_record(names);
    record.name = "$$$V_LNX.$$$";
    entries.insert(entries.begin(), record);
    const std::string text = "\r\nLeft out, as DOS has no symbolic links:\r\n  bin/up\r\n";
    pack::Bytes section(text.begin(), text.end());
    section.push_back(0);
    return pack::with_folder_table(entries, {}, {{"lnam", section}});
}

// Every entry under `root` by its own name, a link as itself (tree_of would resolve it).
std::vector<std::string> entries_of(const std::string& root) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root).string() +
                        (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Each reader installs what it knows and nothing outside: the POSIX installer the Linux names,
// one that installs the 8.3 names (as DOS does) the aliases and names the link it left out, one
// that knows only flat payloads every record flat.
TEST_F(Installation, ALinuxTreeAsEachReaderInstallsIt) {
    EXPECT_EQ(install(linux_tree_files(), intro_key + enter), exit_installed);
    EXPECT_EQ(entries_of(drive / "games/demo"),
              (std::vector<std::string>{"README", "bin/", "bin/frobctl", "bin/up", "readme"}));
    EXPECT_EQ(std::filesystem::read_symlink(installed("bin/up")), "..");
    struct stat info {};
    ASSERT_EQ(stat(installed("bin/frobctl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(info.st_mtime, 1700000000);
    EXPECT_EQ(read_file(installed("readme")), sample_text(800, 13));

    SetUp();
    linux_names_read = false;
    EXPECT_EQ(install(linux_tree_files(), intro_key + enter), exit_installed);
    linux_names_read = true;
    EXPECT_EQ(tree_of(drive / "games/demo"),
              (std::vector<std::string>{"bin/", "bin/frobctl", "readme", "readme~1"}));
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += row_text(row) + "\n";
    EXPECT_NE(screen.find("Left out, as DOS has no symbolic links:\n  bin/up\n"), std::string::npos)
        << screen;

    SetUp();
    folder_tables_read = false;
    EXPECT_EQ(install(linux_tree_files(), intro_key + enter), exit_installed);
    folder_tables_read = true;
    EXPECT_EQ(tree_of(drive.path()),
              (std::vector<std::string>{"games/", "games/demo/", "games/demo/$$$v_ext.$$$",
                                        "games/demo/$$$v_lnx.$$$", "games/demo/frobctl",
                                        "games/demo/readme", "games/demo/readme~1"}));
}
