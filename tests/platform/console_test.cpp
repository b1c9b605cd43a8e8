// The console as DOS standard output shows it, and the text a run leaves behind.
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/start.h"
#include "platform/posix/video.h"

namespace {

// Every test starts from a platform reset, so no cursor, attribute or mode carries over from the
// one before. The helpers count columns and rows from 0, while console_goto counts from 1: what is
// printed after console_goto(3, 3) is read back at (2, 2).
class Console : public ::testing::Test {
protected:
    void SetUp() override { platform_reset_for_tests(); }

    // Each cell is two bytes, character first and attribute second, 80 cells to a row. Column 3 of
    // row 2 is cell 163, so its character is byte 326 and its attribute byte 327.
    static u8 ch(int col, int row) { return display_cells()[(row * 80 + col) * 2]; }
    static u8 attr(int col, int row) { return display_cells()[(row * 80 + col) * 2 + 1]; }
    // On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the result is the
    // empty string.
    static std::string row_text(int row) {
        std::string text;
        for (int col = 0; col < 80; ++col) text += char(ch(col, row));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The string is built from the returned length, so the buffer needs no terminator.
    static std::string dump() {
        static char out[8000];
        return std::string(out, screen_text(out, sizeof out));
    }
};

TEST_F(Console, StartsAsAFreshDosScreen) {
    EXPECT_EQ(bios_video_mode(), 3);
    EXPECT_TRUE(display().blink);
    EXPECT_FALSE(cursor_hidden(display()));
    EXPECT_EQ(display().console_attr, 0x07);
    EXPECT_FALSE(display().taken);
}

TEST_F(Console, ClearBlanksInTheConsoleAttributeAndHomesTheCursor) {
    u8* cells = video_memory(0xB800);
    // The last cell, column 79 of row 24, is dirtied to show that clearing reaches the end of the
    // 4000 bytes.
    cells[4000 - 2] = 'z';
    cells[4000 - 1] = 0x4E;
    console_goto(40, 12);
    console_clear();
    for (int cell = 0; cell < 2000; ++cell) {
        ASSERT_EQ(display_cells()[cell * 2], ' ');
        ASSERT_EQ(display_cells()[cell * 2 + 1], 0x07);
    }
    // Starting from 9 shows that the zeros below come from the call.
    u8 col = 9, row = 9;
    bios_get_cursor_pos(&col, &row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(display().taken);
}

TEST_F(Console, GotoIsOneBasedAndIgnoresPositionsOffTheScreen) {
    u8 col, row;
    console_goto(1, 1);
    bios_get_cursor_pos(&col, &row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    console_goto(80, 25);
    bios_get_cursor_pos(&col, &row);
    EXPECT_EQ(col, 79);
    EXPECT_EQ(row, 24);
    // Each rejected position must leave the cursor where console_goto(80, 25) put it, at 79, 24
    // counted from 0.
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-3, -3}}) {
        console_goto(c, r);
        bios_get_cursor_pos(&col, &row);
        EXPECT_EQ(col, 79) << c << "," << r;
        EXPECT_EQ(row, 24) << c << "," << r;
    }
}

TEST_F(Console, CursorKindsFollowTheVideoMode) {
    u8 start, end;
    console_cursor(0);
    EXPECT_TRUE(cursor_hidden(display()));
    console_cursor(2);
    bios_get_cursor_shape(&start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
    display_reset(7);
    // Hiding first makes the next call prove two things: that it shows the cursor again, and that
    // it picks this mode's scan lines.
    console_cursor(0);
    console_cursor(2);
    bios_get_cursor_shape(&start, &end);
    EXPECT_EQ(start, 11);
    EXPECT_EQ(end, 12);
    EXPECT_FALSE(cursor_hidden(display()));
}

TEST_F(Console, PrintWritesAtTheCursorKeepingTheCellsAttribute) {
    console_clear();
    // This is the cell that 'b' will land on; 'a' goes one column before it, where the attribute
    // is still the cleared one.
    video_memory(0xB800)[(2 * 80 + 3) * 2 + 1] = 0x4F;
    console_goto(3, 3);
    console_print("ab");
    EXPECT_EQ(row_text(2), "  ab");
    EXPECT_EQ(attr(2, 2), 0x07);
    EXPECT_EQ(attr(3, 2), 0x4F);
}

TEST_F(Console, PrintFollowsCarriageReturnLineFeedTabAndBackspace) {
    console_clear();
    // The carriage return lets 'T' overwrite the 't' of "two". The line feed then leaves column 1,
    // "three" fills columns 1 to 5, the tab moves from 6 to 8, and the backspace makes 'X' replace
    // 'x' there. Byte 7 leaves no mark on the row.
    console_print("%s", "one\r\ntwo\rT\nthree\tx\bX\x07");
    EXPECT_EQ(row_text(0), "one");
    EXPECT_EQ(row_text(1), "Two");
    EXPECT_EQ(row_text(2), " three  X"); // LF alone keeps the column
}

TEST_F(Console, PercentSignsInTheTextStandAsWritten) {
    console_clear();
    console_print("%s", "100% %s %d %%");
    EXPECT_EQ(row_text(0), "100% %s %d %%");
}

TEST_F(Console, PrintWrapsAfterColumn79AndScrollsAtTheBottom) {
    console_clear();
    // Column 79 counted from 1 is 78 here, so two characters fit before the wrap.
    console_goto(79, 1);
    console_print("abc");
    EXPECT_EQ(ch(78, 0), 'a');
    EXPECT_EQ(ch(79, 0), 'b');
    EXPECT_EQ(ch(0, 1), 'c');

    console_clear();
    console_print("top");
    console_goto(1, 25);
    console_print("last\r\nnew");
    EXPECT_EQ(row_text(0), ""); // "top" scrolled off
    EXPECT_EQ(row_text(23), "last");
    EXPECT_EQ(row_text(24), "new");
    EXPECT_EQ(attr(79, 24), 0x07);

    console_goto(1, 25);
    std::string full(80, 'w');
    console_print("%s", full.c_str()); // filling the bottom row scrolls too
    EXPECT_EQ(row_text(23), full);
    EXPECT_EQ(row_text(24), "");
}

TEST_F(Console, ScreenTextDropsTrailingBlanksAndEmptyRowsAndShowsGlyphs) {
    console_clear();
    console_goto(1, 2);
    console_print("A\xB1\x01  ");
    EXPECT_EQ(dump(), "\nA\u2592\u263A\n");
    console_clear();
    EXPECT_EQ(dump(), "");
}

// The longest text there is: every cell a three-byte glyph. Its last row, line feed and all,
// fits the capacity the header gives.
TEST_F(Console, AFullScreenOfThreeByteGlyphsFitsTheTextCapacity) {
    // The text comes to 25 rows of 80 * 3 + 1 bytes, 6025 in all.
    u8* cells = video_memory(0xB800);
    for (int cell = 0; cell < 2000; ++cell) cells[cell * 2] = 0xB1;
    static char out[screen_text_capacity];
    std::string row;
    for (int col = 0; col < 80; ++col) row += "\u2592";
    std::string expected;
    for (int r = 0; r < 25; ++r) expected += row + "\n";
    EXPECT_EQ(std::string(out, screen_text(out, sizeof out)), expected);
}

// The completion screen as a colour terminal keeps it: each attribute as SGR parameters the way
// the presenter draws it, the console's own attribute in the terminal's colours.
TEST_F(Console, TheFinalScreenInColourKeepsEachCellsAttribute) {
    // Writes straight to video memory because console_print keeps the attribute a cell already
    // has.
    auto put = [](int col, int row, const char* text, u8 attribute) {
        u8* cells = video_memory(0xB800);
        for (; *text != '\0'; ++text, ++col) {
            cells[(row * 80 + col) * 2] = u8(*text);
            cells[(row * 80 + col) * 2 + 1] = attribute;
        }
    };
    auto colour_dump = [](FinalColours colours) {
        static char out[screen_colour_text_capacity];
        return std::string(out, screen_text_in_colour(out, sizeof out, colours));
    };
    struct Case {
        const char* name;
        u8 attribute;
        bool blink;
        FinalColours colours;
        const char* sgr;
    };
    // DOS and SGR number colours differently: in 0x1F the background 1 is blue, which SGR calls
    // 44, and the foreground 15 is bright white, 97. With eight colours the brightness becomes
    // bold, 1;37.
    const Case cases[] = {
        {"bright white on blue", 0x1F, true, FinalColours::sixteen, "\x1b[0;97;44m"},
        {"bright white on red", 0x4F, true, FinalColours::sixteen, "\x1b[0;97;41m"},
        {"bright by bold with 8 colours", 0x4F, true, FinalColours::eight, "\x1b[0;1;37;41m"},
        {"black on cyan", 0x30, true, FinalColours::eight, "\x1b[0;30;46m"},
        {"yellow on magenta", 0x5E, true, FinalColours::sixteen, "\x1b[0;93;45m"},
        {"bit 7 blinks", 0x8F, true, FinalColours::sixteen, "\x1b[0;5;97;40m"},
        {"bit 7 brightens the background", 0x8F, false, FinalColours::sixteen, "\x1b[0;97;100m"},
        {"no bright background with 8", 0x8F, false, FinalColours::eight, "\x1b[0;1;37;40m"},
    };
    for (const Case& c : cases) {
        console_clear();
        display().blink = c.blink;
        put(0, 1, "Hi", c.attribute);
        // Column 2 keeps the console's attribute, so the reset must come right after "Hi", before
        // the blank.
        put(3, 1, "x", 0x07);
        EXPECT_EQ(colour_dump(c.colours), std::string("\n") + c.sgr + "Hi\x1b[0m x\n") << c.name;
    }

    // A coloured row keeps its blanks to its end; plain text below it stays plain; trailing
    // plain blanks and empty rows go, as in the plain text.
    console_clear();
    // The last case left blink off.
    display().blink = true;
    put(0, 1, " Done.", 0x1F);
    // " Done." takes columns 0 to 5, so 74 coloured blanks complete the row.
    for (int col = 6; col < 80; ++col) put(col, 1, " ", 0x1F);
    put(0, 2, "Thanks \xB1  ", 0x07);
    EXPECT_EQ(colour_dump(FinalColours::sixteen),
              "\n\x1b[0;97;44m Done." + std::string(74, ' ') + "\x1b[0m\nThanks \u2592\n");
    console_clear();
    EXPECT_EQ(colour_dump(FinalColours::sixteen), "");
}

} // namespace

// The statement runs in a child process, which does its own reset as this test has no fixture. The
// pattern is matched against standard error and anchored at both ends, so the message must be the
// only text there.
TEST(Fatal, EndsTheRunWithAMessageAndShowsTheScreen) {
    EXPECT_EXIT(
        {
            platform_reset_for_tests();
            console_clear();
            console_print("last screen");
            platform_fatal("not enough memory for a window");
        },
        ::testing::ExitedWithCode(2), "^vantrel-sfx: not enough memory for a window\n$");
}
