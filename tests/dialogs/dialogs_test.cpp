#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/dialogs.h"
#include "payload/layout.h"
#include "support/key_script.h"
#include "support/screen_cells.h"

namespace {

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        console_cursor(0);
        // The screen is filled before the snapshot so that a cell a dialog fails to put back shows
        // as a difference; on a blank screen some would go unnoticed.
        fill_with_pattern();
        before = screen_snapshot();
    }
    // Rows and columns count from 0 and a cell is two bytes, character then attribute: row 7,
    // column 11 starts at byte (7 * 80 + 11) * 2 = 1142.
    static std::string chars_at(std::size_t key, int row, int col, int count) {
        const std::string& cells = screens_at_keys().at(key).cells;
        std::string text;
        for (int i = 0; i < count; ++i) text += cells[std::size_t((row * 80 + col + i) * 2)];
        return text;
    }
    static u8 attr_at(std::size_t key, int row, int col) {
        return u8(screens_at_keys().at(key).cells[std::size_t((row * 80 + col) * 2 + 1)]);
    }
    std::string before;
};

} // namespace

TEST_F(Dialogs, QuestionAnswers) {
    struct Case {
        std::string keys;
        u8 answer;
        std::size_t keys_taken;
    };
    // In the fourth row Enter, Escape, a space, '1', '9' and 'x' are not offered letters, so they
    // are read and ignored until 'n', the seventh code. In the last row 72 is the code of 'H', not
    // offered either, so 'n' answers as the third code.
    const Case table[] = {
        {"y", 'Y', 1},
        {"Y", 'Y', 1},
        {"a", 'A', 1},
        {std::string("\r\x1b 19xn", 7), 'N', 7},
        {extended(65), 'A', 2}, // F7's scan code is the code of 'A'
        {extended(72) + "n", 'N', 3},
    };
    for (const Case& entry : table) {
        script_keys(entry.keys);
        EXPECT_EQ(
            ask_question("YNA", "C:\\GAMES\\README.TXT", "Overwrite this file [Yes/No/Always]? "),
            entry.answer)
            << entry.keys;
        EXPECT_EQ(keys_script_taken(), entry.keys_taken);
        EXPECT_EQ(screen_snapshot(), before);
    }
}

// The width w is the longer line plus 4 and the frame takes 4 columns more: 50 + 4 + 4 = 58,
// starting at 40 - 58 / 2 = 11. The text begins three columns in, at 14.
TEST_F(Dialogs, TheQuestionBoxFollowsItsLongerLine) {
    const std::string line1(50, 'p'), line2 = "Overwrite this file [Yes/No/Always]? ";
    ASSERT_EQ(line2.size(), 37u);
    script_keys("y");
    ask_question("YNA", line1.c_str(), line2.c_str());
    // w = 54: the frame runs from column 11 to 68, rows 7 to 12.
    EXPECT_EQ(chars_at(0, 7, 11, 1), "\xDA");
    EXPECT_EQ(chars_at(0, 7, 68, 1), "\xBF");
    EXPECT_EQ(chars_at(0, 12, 11, 58), "\xC0" + std::string(56, '\xC4') + "\xD9");
    EXPECT_EQ(chars_at(0, 7, 34, 10), " Question ");
    EXPECT_EQ(attr_at(0, 7, 34), 0x70);
    EXPECT_EQ(chars_at(0, 9, 14, 50), line1);
    EXPECT_EQ(attr_at(0, 9, 14), 0x1F);
    EXPECT_EQ(chars_at(0, 10, 14, 37), line2);
    EXPECT_EQ(attr_at(0, 10, 14), 0x17);
    EXPECT_EQ(screens_at_keys()[0].cursor_col, 11 + 1 + 37);
    EXPECT_EQ(screens_at_keys()[0].cursor_row, 10);
}

TEST_F(Dialogs, TextsStandAsWrittenAndLongOnesKeepTheirEnd) {
    script_keys("n");
    ask_question("YNA", "C:\\100%\\%s%d.TXT", "?");
    // Each character is followed by its attribute 0x1F, so the seven of C:\100% make 14 bytes. The
    // literal is split because a digit right after \x1F would be taken into the hex escape.
    EXPECT_NE(screens_at_keys()[0].cells.find(std::string("C\x1F:\x1F\\\x1F"
                                                          "1\x1F"
                                                          "0\x1F"
                                                          "0\x1F%\x1F",
                                                          14)),
              std::string::npos);
    std::string path = "C:\\" + std::string(80, 'D') + "\\FILE.TXT";
    script_keys("n");
    ask_question("YNA", path.c_str(), "Overwrite this file [Yes/No/Always]? ");
    std::string shown = "..." + path.substr(path.size() - 69);
    // 72 characters: w = 76, the box spans the screen from column 0 to 79.
    EXPECT_EQ(chars_at(0, 7, 0, 1), "\xDA");
    EXPECT_EQ(chars_at(0, 7, 79, 1), "\xBF");
    EXPECT_EQ(chars_at(0, 9, 3, 72), shown);
    EXPECT_EQ(screen_snapshot(), before);
}

TEST_F(Dialogs, AMessageClosesOnAnyKeyAndRestoresTheScreen) {
    for (std::string key : {std::string("\r"), std::string("\x1b"), std::string(" ")}) {
        script_keys(key);
        // The text has 36 characters, so the box is 36 + 8 = 44 columns wide and starts at 40 - 22
        // = 18, with the text at column 21.
        show_message(0, "That drive and directory is invalid.");
        EXPECT_EQ(screen_snapshot(), before);
        // Rows 10 to 14, the text on row 12 in 0x4F.
        EXPECT_EQ(chars_at(0, 12, 40 - 44 / 2 + 3, 36), "That drive and directory is invalid.");
        EXPECT_EQ(attr_at(0, 12, 40 - 44 / 2 + 3), 0x4F);
        EXPECT_EQ(chars_at(0, 10, 35, 9), " Message ");
    }
    script_keys(extended(72) + "x"); // an extended key is taken whole
    show_message(0, "That drive doesn't have enough free space.");
    // Had the message taken only the first code of the extended key, this would read 72 instead of
    // 'x'.
    EXPECT_EQ(console_read_key(), 'x');
}

TEST_F(Dialogs, TheDestinationPrompt) {
    char destination[128];
    char drive = '?';
    script_keys("\x1b");
    // Escape returns 0, but both outputs are filled in all the same, from the default with a drive
    // added and its letters raised.
    EXPECT_EQ(ask_destination("\\tools", destination, &drive), 0);
    EXPECT_STREQ(destination, "C:\\TOOLS");
    EXPECT_EQ(drive, 'C');
    EXPECT_EQ(screen_snapshot(), before);
    EXPECT_EQ(chars_at(0, 7, 8, 1), "\xDA");
    EXPECT_EQ(chars_at(0, 7, 71, 1), "\xBF");
    EXPECT_EQ(chars_at(0, 7, 28, 23), " Destination Directory ");
    EXPECT_EQ(chars_at(0, 9, 11, 38), "Enter the destination drive/directory:");
    EXPECT_EQ(attr_at(0, 9, 11), 0x1B);
    // The entry field is 58 cells, columns 11 to 68, blank behind the text; column 69 is back in
    // the box's own attribute.
    EXPECT_EQ(chars_at(0, 10, 11, 58), "C:\\TOOLS" + std::string(50, ' '));
    EXPECT_EQ(attr_at(0, 10, 11), 0x30);
    EXPECT_EQ(attr_at(0, 10, 68), 0x30);
    EXPECT_EQ(attr_at(0, 10, 69), 0x1B);
    EXPECT_EQ(screens_at_keys()[0].cursor_col, 19);

    script_keys(" \r"); // the field emptied and confirmed
    EXPECT_EQ(ask_destination("\\tools", destination, &drive), 1);
    EXPECT_STREQ(destination, "");
    // The drive is the first character of the result, whatever it is: '\0' for an empty field, and
    // a backslash for a path that names no drive.
    EXPECT_EQ(drive, '\0');

    script_keys("\\games\r");
    EXPECT_EQ(ask_destination("\\tools", destination, &drive), 1);
    EXPECT_STREQ(destination, "\\GAMES");
    EXPECT_EQ(drive, '\\');

    script_keys("d:\\x\r");
    EXPECT_EQ(ask_destination("", destination, &drive), 1);
    EXPECT_STREQ(destination, "D:\\X");
    EXPECT_EQ(drive, 'D');
}

// The packing tool refuses a default_dir longer than default_dir_limit: one that long is offered
// whole after "C:", where one character more would be cut at the field's end.
TEST_F(Dialogs, TheLongestDefaultDirectoryIsOfferedWhole) {
    char destination[128];
    char drive = '?';
    const std::string longest = "\\" + std::string(default_dir_limit - 1, 'D');
    script_keys("\r");
    EXPECT_EQ(ask_destination(longest.c_str(), destination, &drive), 1);
    EXPECT_EQ(destination, "C:" + longest);
    script_keys("\r");
    EXPECT_EQ(ask_destination((longest + "E").c_str(), destination, &drive), 1);
    EXPECT_EQ(destination, "C:" + longest);
}
