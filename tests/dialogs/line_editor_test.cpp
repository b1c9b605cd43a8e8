/*
 * Tests the line editor through scripted keys and through the screen and cursor recorded as each
 * key code was read. The fixture's edit() puts a text in a buffer, loads the keys, runs edit_line
 * and hands back its result, 1 after Enter or -1 after Escape, with the text the buffer then
 * holds. field_at and cursor_at read the recordings of the latest script, so edit() has to run
 * first. The last test calls the buffer helpers directly, without keys or screen.
 */
#include <string>

#include <gtest/gtest.h>

#include "dialogs/line_editor.h"
#include "support/key_script.h"
#include "support/screen_cells.h"

namespace {

// The field has 58 cells but holds at most 57 characters, which leaves the cursor a cell of its
// own behind a full text.
constexpr i16 field_col = 11, field_row = 10, field_width = 58;
const std::string enter = "\r", escape = "\x1b", backspace = "\x08";
// An extended key is two codes in the script and so leaves two recordings; an index into the
// screens counts codes, not keys.
const std::string home = extended(71), left = extended(75), right = extended(77),
                  end = extended(79), insert = extended(82), del = extended(83);

class LineEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        console_cursor(0); // the installer's hidden cursor
        // console_goto counts from 1 and the BIOS position from 0, so the Escape test expects to
        // find column 2, row 3 again.
        console_goto(3, 4);
    }
    // Edits `initial` with `keys`; the result, and the text the caller holds afterwards.
    i16 edit(const std::string& initial, const std::string& keys, std::string* text) {
        // The copy below writes no terminator; the zeroed buffer supplies it, so `initial` must
        // stay under 256 characters.
        char buffer[256] = {};
        initial.copy(buffer, initial.size());
        script_keys(keys);
        i16 result = edit_line(buffer, field_col, field_row, field_width, 0x30);
        *text = buffer;
        return result;
    }
    static std::string field_at(std::size_t key) {
        const std::string& cells = screens_at_keys().at(key).cells;
        std::string text;
        for (int i = 0; i < field_width; ++i)
            text += cells[std::size_t((field_row * 80 + field_col + i) * 2)];
        // In an empty field nothing but blanks is found, and npos + 1 wraps to 0, which gives an
        // empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    static int cursor_at(std::size_t key) {
        const ScreenAtKey& seen = screens_at_keys().at(key);
        EXPECT_EQ(seen.cursor_row, field_row);
        return seen.cursor_col - field_col;
    }
};

} // namespace

TEST_F(LineEditorTest, ThePrefilledTextAndTheCursorAfterIt) {
    std::string text;
    EXPECT_EQ(edit("C:\\TOOLS", enter, &text), 1);
    EXPECT_EQ(text, "C:\\TOOLS");
    const std::string& cells = screens_at_keys().at(0).cells;
    EXPECT_EQ(field_at(0), "C:\\TOOLS");
    for (int i = 0; i < field_width; ++i) {
        EXPECT_EQ(u8(cells[std::size_t((field_row * 80 + field_col + i) * 2 + 1)]), 0x30) << i;
        if (i >= 8) {
            EXPECT_EQ(cells[std::size_t((field_row * 80 + field_col + i) * 2)], ' ');
        }
    }
    // The cell just behind the field keeps the screen's attribute, so the editor paints exactly
    // field_width cells.
    EXPECT_EQ(u8(cells[std::size_t((field_row * 80 + field_col + field_width) * 2 + 1)]), 0x07);
    EXPECT_EQ(cursor_at(0), 8);
    EXPECT_EQ(screens_at_keys()[0].cursor_start, 4); // insert mode
    EXPECT_EQ(screens_at_keys()[0].cursor_end, 7);
}

TEST_F(LineEditorTest, KeysAndTheirEffects) {
    struct Case {
        const char* what;
        std::string initial;
        std::string keys;
        std::string result;
        int cursor_before_enter;
    };
    const std::string full(57, 'F');
    // An ordinary character as the first key empties the prefilled text, even when the character
    // itself is refused; a cursor or editing key first keeps it. That is why many rows begin with
    // Home or End. At 57 characters insert mode has no room to shift, so a typed character
    // replaces the one under the cursor, and at the end it is dropped.
    const Case table[] = {
        {"a first character replaces the text", "C:\\TOOLS", "d" + enter, "D", 1},
        {"a first refused character still empties it", "C:\\TOOLS", " " + enter, "", 0},
        {"a first cursor key keeps the text", "C:\\TOOLS", left + "x" + enter, "C:\\TOOLXS", 8},
        {"a first extended key that does nothing keeps it", "C:\\TOOLS", extended(59) + "x" + enter,
         "C:\\TOOLSX", 9},
        {"Home, then insert", "ABC", home + "x" + enter, "XABC", 1},
        {"End", "ABC", home + end + "d" + enter, "ABCD", 4},
        {"Backspace removes before the cursor", "ABC", backspace + enter, "AB", 2},
        {"Backspace at 0 does nothing", "ABC", home + backspace + enter, "ABC", 0},
        {"Delete removes under the cursor", "ABC", home + del + enter, "BC", 0},
        {"Delete at the end does nothing", "ABC", del + enter, "ABC", 3},
        {"Right at the end does nothing", "ABC", right + enter, "ABC", 3},
        {"Left at 0 does nothing", "ABC", home + left + enter, "ABC", 0},
        {"Right within the text", "ABC", home + right + right + "x" + enter, "ABXC", 3},
        {"overwrite replaces, then appends at the end", "ABC", home + insert + "xyzw" + enter,
         "XYZW", 4},
        {"insert again", "ABC", home + insert + "x" + insert + "y" + enter, "XYBC", 2},
        {"letters are raised, others pass", "", "a1:\\._-" + enter, "A1:\\._-", 7},
        {"a Tab is stored as character 9", "A", end + "\t" + enter, "A\t", 2},
        {"refused characters after the first key", "A",
         end + std::string(" \"*+,/;<=>?[]^|") + enter, "A", 1},
        {"a full field in insert mode overwrites", full, home + "x" + enter, "X" + full.substr(1),
         1},
        {"a full field refuses a character at its end", full, end + "y" + enter, full, 57},
        {"Right never passes the last cell", full, left + right + right + enter, full, 57},
        {"a text longer than the field is cut on entry", std::string(70, 'L'), enter,
         std::string(57, 'L'), 57},
    };
    for (const Case& entry : table) {
        // The fixture runs SetUp once per test, so each row calls it again to start from a reset
        // platform and a hidden cursor.
        SetUp();
        std::string text;
        EXPECT_EQ(edit(entry.initial, entry.keys, &text), 1) << entry.what;
        EXPECT_EQ(text, entry.result) << entry.what;
        // The last recording was made as Enter was read, so it shows the cursor after every key
        // before it.
        EXPECT_EQ(cursor_at(screens_at_keys().size() - 1), entry.cursor_before_enter) << entry.what;
    }
}

TEST_F(LineEditorTest, InsertSwitchesTheCursorShape) {
    std::string text;
    edit("AB", insert + insert + enter, &text);
    // Codes 0 and 2 of the script begin the two Insert keys, code 4 is Enter.
    EXPECT_EQ(screens_at_keys()[2].cursor_start, 6);
    EXPECT_EQ(screens_at_keys()[2].cursor_end, 7);
    EXPECT_EQ(screens_at_keys()[4].cursor_start, 4);
    EXPECT_EQ(screens_at_keys()[4].cursor_end, 7);
}

TEST_F(LineEditorTest, AFullFieldOf57CharactersKeepsItsLength) {
    std::string text;
    std::string full(57, 'a');
    // Two Lefts take the cursor from 57 to 55, where 'b' replaces a character because the field is
    // full; 'c' at the end is refused. Only typed letters are raised, so the prefilled ones stay
    // small.
    edit(full, left + left + "b" + end + "c" + enter, &text);
    EXPECT_EQ(text, std::string(55, 'a') + "B" + "a");
}

TEST_F(LineEditorTest, EscapeLeavesTheCallersTextAndTheCursorIsPutBack) {
    std::string text;
    // The keys replace, shorten and change the text before Escape, yet the caller's buffer must
    // still hold what it was given.
    EXPECT_EQ(edit("C:\\TOOLS", "abc" + backspace + home + del + escape, &text), -1);
    EXPECT_EQ(text, "C:\\TOOLS");
    u8 col, row, start, end_line;
    bios_get_cursor_pos(&col, &row);
    bios_get_cursor_shape(&start, &end_line);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(start, 0x20); // hidden again, as it was found
    EXPECT_EQ(end_line, 0x00);
    // This edit ends in overwrite mode, so the hidden shape has to return from that cursor shape
    // too.
    EXPECT_EQ(edit("C:\\TOOLS", insert + "x" + enter, &text), 1);
    bios_get_cursor_shape(&start, &end_line);
    EXPECT_EQ(start, 0x20);
}

TEST_F(LineEditorTest, BufferOperations) {
    char s[16] = "ABCD";
    // A stray character behind the terminator at index 4 shows that clear_tail zeroes the rest of
    // the buffer, not just the end of the text.
    s[5] = 'Z';
    clear_tail(s, 8);
    EXPECT_EQ(s[5], '\0');
    insert_char(s, 'x', 1);
    EXPECT_STREQ(s, "AxBCD");
    delete_char(s, 0);
    EXPECT_STREQ(s, "xBCD");
    delete_char(s, 3);
    EXPECT_STREQ(s, "xBC");
    // Control codes such as 8, 13 and 27 count as name characters here, so this check alone does
    // not tell editing keys from text. Codes from 128 up pass as well.
    for (int c = 0; c < 256; ++c) {
        bool refused = std::string(" \"*+,/;<=>?[]^|").find(char(c)) != std::string::npos && c != 0;
        EXPECT_EQ(is_name_char(i16(c)), refused ? 0 : 1) << c;
    }
    EXPECT_EQ(is_name_char(i16(0x100 + '*')), 0); // only the low byte counts
}
