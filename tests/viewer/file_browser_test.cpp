/*
 * Runs the file browser on a real file, with drive C mapped to a temporary directory and the keys
 * scripted. The screen is recorded just before each key code is taken, so every status in a list
 * shows the effect of the codes before it. Each test writes readme.txt, browses until the Escape
 * at the end of the script, then checks the recorded screens and, in several cases, that the
 * display is back to the pattern drawn in SetUp.
 */
#include <string>

#include <gtest/gtest.h>

#include "screen/screen.h"
#include "support/key_script.h"
#include "support/screen_cells.h"
#include "support/temp_dir.h"
#include "viewer/file_browser.h"

namespace {

// Each is two codes, a zero and the scan code, and so gives two recorded screens.
const std::string down = extended(80), up = extended(72), pgdn = extended(81), pgup = extended(73),
                  home = extended(71), end = extended(79);

class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        ASSERT_TRUE(drive_map('C', drive.path().c_str()));
        screen_ptr = video_memory(video_base());
        set_blink(0);
        fill_with_pattern();
        // Taken after the pattern is drawn; tests compare against it to see whether the browser
        // restored the screen.
        before = screen_snapshot();
    }
    // A file of `count` numbered lines.
    void numbered(int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
        write_file(drive / "readme.txt", text);
    }
    // Browses with the keys (Escape added), returning the status at each key.
    std::vector<std::string> browse(const std::string& keys) {
        script_keys(keys + "\x1b");
        // The file was written as readme.txt, so this also relies on the mapped drive finding
        // names whatever their case.
        EXPECT_EQ(browse_file("C:\\README.TXT"), 1);
        std::vector<std::string> statuses;
        for (const ScreenAtKey& seen : screens_at_keys()) {
            // The line number starts at column 29 of the bottom bar. Thirty bytes are 15 cells,
            // and the loop below keeps only their characters.
            std::string status = seen.cells.substr((24 * 80 + 29) * 2, 30);
            std::string text;
            for (std::size_t i = 0; i < status.size(); i += 2) text += status[i];
            statuses.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
        }
        return statuses;
    }
    // The key index counts codes, not keys; at() throws if the browser took fewer codes than that.
    static std::string row_at(std::size_t key, int row) {
        std::string text;
        for (int col = 0; col < 80; ++col)
            text += screens_at_keys().at(key).cells[std::size_t((row * 80 + col) * 2)];
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    TempDir drive;
    std::string before;
};

} // namespace

TEST_F(FileBrowserTest, PagingThroughAHundredLines) {
    numbered(100);
    std::vector<std::string> seen = browse(end + pgup + pgup + pgup + pgup + pgup + down + home +
                                           up + "1" + "8" + "2" + pgup + "3" + "9" + "7");
    std::vector<std::string> expected = {
        "1 of 78.",  "1 of 78.", // End is 0, then its scan code
        "78 of 78.", "78 of 78.", "55 of 78.", "55 of 78.", "32 of 78.", "32 of 78.",
        "9 of 78.",  "9 of 78.",  "1 of 78.",  "1 of 78.",  "1 of 78.",  "1 of 78.",
        "2 of 78.",  "2 of 78.",  "1 of 78.",  "1 of 78.",  "1 of 78.", // Up at 0 does nothing
        "78 of 78.", "77 of 78.", "78 of 78.", "78 of 78.", "55 of 78.", "78 of 78.",
        "55 of 78.", "1 of 78."};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(screen_snapshot(), before); // Escape puts the screen back
}

TEST_F(FileBrowserTest, TheFirstPageAndItsBars) {
    numbered(100);
    browse("");
    std::string header = " File Browser : Use \x18/\x19/Home/End/PgUp/PgDn to move";
    EXPECT_EQ(row_at(0, 0), header);
    EXPECT_EQ(row_at(0, 24), " Press ESC to exit.  On line 1 of 78.");
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(row_at(0, row), "line " + std::to_string(row));
    const std::string& cells = screens_at_keys()[0].cells;
    EXPECT_EQ(u8(cells[1]), 0x8F);
    EXPECT_EQ(u8(cells[(24 * 80 + 79) * 2 + 1]), 0x8F);
    // Column 70 lies far behind the text of this row, so the browser has painted the whole width
    // of the line.
    EXPECT_EQ(u8(cells[(5 * 80 + 70) * 2 + 1]), 0x03);
}

TEST_F(FileBrowserTest, FromPageDownAndUpInTheMiddle) {
    numbered(100);
    // PgDn from top 70 gives 77 (the last top); PgUp from 10 gives 0. An extended key is read
    // as two codes, so each shows the page twice.
    std::vector<std::string> seen = browse(pgdn + pgdn + pgdn + "2" + pgdn);
    // The last three screens belong to the two codes of the final PgDn and to Escape. The top went
    // 1, 24, 47, 70, then 71 by the 2 key; 71 + 23 would pass the end, so it stops at 78.
    EXPECT_EQ(seen[seen.size() - 3], "71 of 78.");
    EXPECT_EQ(seen.back(), "78 of 78.");
    seen = browse(std::string(10, '2') + "9");
    EXPECT_EQ(seen[10], "11 of 78.");
    EXPECT_EQ(seen.back(), "1 of 78.");
}

TEST_F(FileBrowserTest, ShortFilesStayOnTheirOnePage) {
    for (int count : {23, 10, 0}) {
        // Starts each count from a fresh platform and pattern; the directory stays, and numbered()
        // overwrites the file.
        SetUp();
        numbered(count);
        std::vector<std::string> seen = browse(down + end + pgdn + "3");
        // Even an empty file counts as one page.
        for (const std::string& status : seen) EXPECT_EQ(status, "1 of 1.") << count;
        for (int row = 1; row <= 23; ++row) {
            if (row <= count) {
                EXPECT_EQ(row_at(0, row), "line " + std::to_string(row));
            } else {
                // Rows below the last line keep what the screen showed.
                EXPECT_EQ(screens_at_keys()[0].cells.substr(std::size_t(row * 160), 160),
                          before.substr(std::size_t(row * 160), 160))
                    << count << " row " << row;
            }
        }
        EXPECT_EQ(screen_snapshot(), before);
    }
}

TEST_F(FileBrowserTest, LinesAreCutAndCleaned) {
    std::string long_line(200, 'w');
    // A line is read in pieces of at most 80 characters, its line end included. 78 letters with CR
    // LF and 79 with LF just fit; 79 with CR LF leave the LF over, which shows as an empty line.
    // The 200 letters come out as 80, 80 and 40.
    std::string text = std::string(78, 'a') + "\r\n" + std::string(79, 'b') + "\n" +
                       std::string(79, 'c') + "\r\n" + long_line + "\r\n" + "tab\there\r\n" +
                       std::string("nul\0dropped\r\n", 13) + "\x1a";
    write_file(drive / "readme.txt", text);
    browse("");
    std::vector<std::string> expected = {std::string(78, 'a'),
                                         std::string(79, 'b'),
                                         std::string(79, 'c'),
                                         "",
                                         std::string(80, 'w'),
                                         std::string(80, 'w'),
                                         std::string(40, 'w'),
                                         "tab here",
                                         "nul",
                                         "\x1a"};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(row_at(0, int(i) + 1), expected[i]) << i;
    EXPECT_EQ(row_at(0, 24), " Press ESC to exit.  On line 1 of 1.");
}

TEST_F(FileBrowserTest, CapitalLettersShareTheScanCodesLowerCaseDoesNothing) {
    numbered(100);
    // The second code of End is 79, the letter O, so the capital alone does the same; 71 is G and
    // 81 is Q. seen[1] is the screen after O, as seen[0] precedes it.
    std::vector<std::string> seen = browse("OoGQ");
    EXPECT_EQ(seen[1], "78 of 78.");     // O is End
    EXPECT_EQ(seen[2], "78 of 78.");     // o does nothing
    EXPECT_EQ(seen[3], "1 of 78.");      // G is Home
    EXPECT_EQ(seen.back(), "24 of 78."); // Q is PgDn
}

TEST_F(FileBrowserTest, MissingFilesAndNoMemoryDrawNothing) {
    script_keys("\x1b");
    EXPECT_EQ(browse_file("C:\\MISSING.TXT"), 0);
    EXPECT_EQ(screen_snapshot(), before);
    numbered(5);
    for (i32 successes : {0, 2}) { // no list at all; no room for the second line
        mem_fail_after(successes);
        EXPECT_EQ(browse_file("C:\\README.TXT"), 0);
        // Lifts the limit again before the checks, so that they do not run short of memory
        // themselves.
        mem_fail_after(-1);
        EXPECT_EQ(screen_snapshot(), before);
    }
    // The scripted Escape is still there: the browser gave up before asking for a key in all three
    // calls.
    EXPECT_EQ(keys_script_taken(), 0u);
}

TEST_F(FileBrowserTest, WithoutASavedScreenTheFileIsStillShown) {
    numbered(5);
    // The list takes 1 + 2 x 5 blocks; the screen copy is the next one.
    mem_fail_after(11);
    script_keys("\x1b");
    EXPECT_EQ(browse_file("C:\\README.TXT"), 1);
    mem_fail_after(-1);
    // Read from the live display after the browser has returned: with no copy to put back, the
    // page stays on the screen.
    EXPECT_EQ(row_text(1), "line 1");
}
