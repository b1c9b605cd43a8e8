/*
 * Runs the text-mode drawing calls against an emulated 80 by 25 display and compares the cells
 * they leave. Video memory holds two bytes a cell, the character and then its attribute, row after
 * row, so a text that passes column 79 goes on in the next row. The fixture resets the display
 * before each test; many checks take a snapshot of all 2000 cells and compare it later to show
 * what a call left alone.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/host.h"
#include "screen/screen.h"

namespace {

class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        // The base segment depends on the video mode, so the pointer is taken after the reset.
        screen_ptr = video_memory(video_base());
    }
    static u8 ch(int col, int row) { return display_cells()[(row * 80 + col) * 2]; }
    static u8 attr(int col, int row) { return display_cells()[(row * 80 + col) * 2 + 1]; }
    // Characters and attributes of a run of cells, as "c" + attr pairs, for readable diffs.
    static std::string cells(int col, int row, int count) {
        std::string out;
        const u8* at = display_cells() + (row * 80 + col) * 2;
        out.assign(reinterpret_cast<const char*>(at), std::size_t(count) * 2);
        return out;
    }
    static std::string snapshot() { return cells(0, 0, 2000); }
};

TEST_F(Screen, VideoMemoryFollowsTheModeByte) {
    EXPECT_EQ(video_base(), 0xB800);
    put_text(0, 0, "colour", 0x1F);
    EXPECT_EQ(video_memory(0xB800)[0], 'c');
    EXPECT_EQ(video_memory(0xB000)[0], ' ');

    // Mode 7 is the monochrome text mode, whose memory is at 0xB000. Offset 160 below is the first
    // cell of row 1, 80 cells of two bytes each.
    display_reset(7);
    EXPECT_EQ(video_base(), 0xB000);
    put_text(0, 0, "mono", 0x07);
    fill_rows(1, 2, '#', 0x70);
    EXPECT_EQ(video_memory(0xB000)[0], 'm');
    EXPECT_EQ(video_memory(0xB000)[160], '#');
    EXPECT_EQ(video_memory(0xB800)[160], ' ');
}

TEST_F(Screen, PutTextWritesConsecutiveCellsAcrossRows) {
    put_text(78, 3, "abcd", 0x4E);
    // The literals are split because b would be read as another digit of the \x escape.
    EXPECT_EQ(cells(78, 3, 2), std::string("a\x4E"
                                           "b\x4E"));
    EXPECT_EQ(cells(0, 4, 2), std::string("c\x4E"
                                          "d\x4E"));
    std::string before = snapshot();
    put_text(10, 10, "", 0x70);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Screen, DrawingStopsAtTheEdgesOfTheScreen) {
    std::string before = snapshot();
    put_text(77, 24, "xyz-past-the-end", 0x21);
    EXPECT_EQ(cells(77, 24, 3), std::string("x\x21y\x21z\x21"));
    // The text starts at byte (24 * 80 + 77) * 2 = 3994, so everything before it must be
    // unchanged.
    EXPECT_EQ(snapshot().substr(0, 3994), before.substr(0, 3994));
    put_text(-2, 0, "..ok", 0x13); // cells before the first are passed over
    EXPECT_EQ(cells(0, 0, 2), std::string("o\x13k\x13"));
    // Row 40 lies far below the screen; the fill must end with the last cell of row 24.
    fill_rows(20, 40, '#', 0x12);
    EXPECT_EQ(ch(79, 24), '#');
    put_row(24, std::string(200, 'r').c_str(), 0x34); // cut to its buffer, then to the screen
    EXPECT_EQ(ch(0, 24), ' ');
    EXPECT_EQ(ch(79, 24), 'r');
}

TEST_F(Screen, PutRowFillsTheWholeRow) {
    // A row begins with one blank cell, then comes the text, then blanks up to column 79, all in
    // the given attribute. An empty text therefore clears the row, and 79 characters fill it
    // exactly.
    put_row(1, "", 0x1F);
    for (int col = 0; col < 80; ++col) {
        ASSERT_EQ(ch(col, 1), ' ');
        ASSERT_EQ(attr(col, 1), 0x1F);
    }
    std::string text(79, 'x');
    text.back() = 'E';
    put_row(2, text.c_str(), 0x4F);
    EXPECT_EQ(ch(0, 2), ' ');
    EXPECT_EQ(ch(1, 2), 'x');
    EXPECT_EQ(ch(79, 2), 'E');
    EXPECT_EQ(attr(79, 2), 0x4F);
    EXPECT_EQ(ch(0, 3), ' ');
    EXPECT_EQ(attr(0, 3), 0x07);

    // Behind the leading blank, 79 of the 85 characters fit into row 5 and the other 6 land in
    // columns 0 to 5 of row 6. The rest of row 6 is not padded.
    put_row(5, std::string(85, 'y').c_str(), 0x30); // longer texts run on into the next row
    EXPECT_EQ(ch(79, 5), 'y');
    EXPECT_EQ(cells(0, 6, 6), std::string("y\x30y\x30y\x30y\x30y\x30y\x30"));
    EXPECT_EQ(ch(6, 6), ' ');
    EXPECT_EQ(attr(6, 6), 0x07);
}

TEST_F(Screen, FillRowsCoversHalfOpenRowRanges) {
    fill_rows(0, 25, 0xB1, 0x07);
    for (int cell = 0; cell < 2000; ++cell) {
        ASSERT_EQ(display_cells()[cell * 2], 0xB1);
        ASSERT_EQ(display_cells()[cell * 2 + 1], 0x07);
    }
    std::string before = snapshot();
    // An empty range and a reversed one both draw nothing.
    fill_rows(5, 5, 'x', 0x70);
    fill_rows(6, 5, 'x', 0x70);
    EXPECT_EQ(snapshot(), before);
    fill_rows(3, 4, 'r', 0x70);
    EXPECT_EQ(ch(79, 2), 0xB1);
    EXPECT_EQ(ch(0, 3), 'r');
    EXPECT_EQ(ch(79, 3), 'r');
    EXPECT_EQ(ch(0, 4), 0xB1);
}

TEST_F(Screen, SaveAndRestoreBringBackEveryCell) {
    for (int cell = 0; cell < 2000; ++cell) {
        // The character holds the low 8 bits of the cell number and the attribute bits 3 to 10, so
        // all 2000 pairs differ and a cell restored to the wrong place would show.
        video_memory(0xB800)[cell * 2] = u8(cell);
        video_memory(0xB800)[cell * 2 + 1] = u8(cell >> 3);
    }
    std::string before = snapshot();
    u8* saved = screen_save();
    ASSERT_NE(saved, nullptr);
    fill_rows(0, 25, 'x', 0x70);
    screen_restore(saved); // releases the block: the leak checker would see it otherwise
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Screen, SaveWithoutMemoryGivesNullAndRestoreOfNullChangesNothing) {
    put_text(0, 0, "kept", 0x1E);
    std::string before = snapshot();
    // The allocation inside screen_save is made to fail here, and its null result is a value
    // screen_restore has to accept.
    mem_fail_after(0);
    EXPECT_EQ(screen_save(), nullptr);
    mem_fail_after(-1);
    screen_restore(nullptr);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Screen, BlinkAndCursorGoToTheVideoBios) {
    set_blink(0);
    EXPECT_FALSE(display().blink);
    // Any nonzero value turns blinking on, not just 1.
    set_blink(5);
    EXPECT_TRUE(display().blink);
    set_cursor_shape(3, 9);
    u8 start = 0, end = 0;
    get_cursor_shape(&start, &end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 9);
    // Starting from -1 shows that the zeros expected below were really written by the call.
    i16 col = -1, row = -1;
    console_goto(1, 1);
    get_cursor_pos(&col, &row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    // console_goto counts from 1 and get_cursor_pos from 0, so 41, 13 reads back as 40, 12.
    console_goto(41, 13);
    get_cursor_pos(&col, &row);
    EXPECT_EQ(col, 40);
    EXPECT_EQ(row, 12);
}

} // namespace
