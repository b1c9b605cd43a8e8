/*
 * Checks text windows cell by cell on an emulated 80 x 25 screen: placement, frame and title,
 * printing, scrolling, nesting and clipping. The fixture resets the platform, points screen_ptr at
 * video memory and keeps the windows it creates, so they are freed even when an assertion ends a
 * test early. A test opens a window, draws through it and reads characters and attributes back
 * from the display. Nested windows are closed in the reverse of the order they were opened, since
 * each puts back the cells it covered.
 */
#include <string>

#include <gtest/gtest.h>

#include "screen/gauge.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "support/screen_cells.h"

namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        // Taken after the reset, so that the pointer belongs to the state the test starts with.
        screen_ptr = video_memory(video_base());
    }
    void TearDown() override {
        // Tests close their windows themselves; this only frees them.
        for (Window* window : windows) {
            window_free(window);
        }
    }
    // The fixture owns the result: a test that freed it would have it freed again in TearDown. An
    // x or y of -1 asks for centring in that direction.
    Window* create(i16 x, i16 y, i16 width, i16 height, const char* title, i16 style) {
        windows.push_back(window_create(x, y, width, height, title, style));
        return windows.back();
    }
    // Centred across, the frame takes columns 3 to 76 and rows 5 to 14, and the text area columns
    // 5 to 74 and rows 6 to 13. The tests that use it rely on these numbers.
    Window* file_list() { return create(-1, 5, 70, 8, " The installed files ", 1); }
    std::vector<Window*> windows;
};

} // namespace

// Frame and padding add 4 columns and 2 rows to the text size, and half of each sum, rounded down,
// is taken from 40 and 12. Width 41 gives 40 - 45 / 2 = 18, and height 4 gives 12 - 6 / 2 = 9.
// Width 76 fills all 80 columns, so x comes to 0.
TEST_F(Windows, CentringAroundColumn40AndRow12) {
    struct Case {
        i16 width, height;
        i16 x, y;
    };
    for (Case entry :
         {Case{70, 3, 3, 10}, Case{41, 4, 18, 9}, Case{76, 1, 0, 11}, Case{1, 21, 38, 1}}) {
        Window* window = create(-1, -1, entry.width, entry.height, nullptr, 1);
        EXPECT_EQ(window->x, entry.x) << entry.width;
        EXPECT_EQ(window->y, entry.y) << entry.height;
    }
    Window* placed = create(5, 6, 10, 2, nullptr, 0);
    EXPECT_EQ(placed->x, 5);
    EXPECT_EQ(placed->y, 6);
    EXPECT_EQ(placed->title_attr, 0x4F);
    EXPECT_EQ(placed->gauge_attr, 0x0E);
    for (Gauge* slot : placed->gauges) EXPECT_EQ(slot, nullptr);
}

// The 21-character title is centred in the 74-column frame: 3 + (74 - 21) / 2 = 29. The odd cell
// left over goes to the right, which leaves 25 line characters before the title and 26 behind it.
TEST_F(Windows, TheFileListWindowsFrameTitleAndInterior) {
    fill_with_pattern();
    Window* window = file_list();
    window_open(window);
    EXPECT_EQ(row_chars(5, 3, 1), "\xDA");
    EXPECT_EQ(row_chars(5, 76, 1), "\xBF");
    EXPECT_EQ(row_chars(5, 4, 25), std::string(25, '\xC4'));
    EXPECT_EQ(row_chars(5, 29, 21), " The installed files ");
    EXPECT_EQ(row_chars(5, 50, 26), std::string(26, '\xC4'));
    for (int col = 3; col <= 76; ++col) {
        // The title's attribute also covers the blank at each end of its text, hence columns 29 to
        // 49.
        u8 expected = col >= 29 && col <= 49 ? 0x0B : 0x03;
        EXPECT_EQ(cell_attr(col, 5), expected) << col;
    }
    for (int row = 6; row <= 13; ++row) {
        EXPECT_EQ(row_chars(row, 3, 74), "\xB3" + std::string(72, ' ') + "\xB3") << row;
        for (int col = 3; col <= 76; ++col) ASSERT_EQ(cell_attr(col, row), 0x03);
        EXPECT_EQ(cell_char(2, row), u8('A' + (row * 80 + 2) % 26)); // left of the window
        EXPECT_EQ(cell_char(77, row), u8('A' + (row * 80 + 77) % 26));
    }
    EXPECT_EQ(row_chars(14, 3, 74), "\xC0" + std::string(72, '\xC4') + "\xD9");
    EXPECT_EQ(cell_char(3, 15), u8('A' + (15 * 80 + 3) % 26)); // below the window
    // Text position 0,0 lies two columns and one row inside the corner: past the frame and one
    // blank column, and below the top edge.
    EXPECT_EQ(window_cell(window, 0, 0), 6 * 80 + 5);
    window_close(window);
}

TEST_F(Windows, NoTitleOrAnEmptyOneLeavesTheTopEdge) {
    // The cast gives both elements one type; a bare nullptr beside a string literal would not form
    // a list to loop over.
    for (const char* title : {static_cast<const char*>(nullptr), ""}) {
        Window* window = create(10, 2, 20, 3, title, 2);
        window_open(window);
        EXPECT_EQ(row_chars(2, 10, 24), "\xDA" + std::string(22, '\xC4') + "\xBF");
        window_close(window);
    }
}

// The colour argument sets the foreground, while the background comes from the window: in style 2,
// 0x0F comes out as 0x1F and 0x07 as 0x17. In style 1, whose background is 0, 0x0B stays as it is.
TEST_F(Windows, PrintTakesTheTextBackgroundAndTheColour) {
    Window* list = file_list();
    window_open(list);
    window_print(list, 0, 7, 0x0B, "%s", "NAME.TXT 100%");
    EXPECT_EQ(row_chars(13, 5, 13), "NAME.TXT 100%");
    EXPECT_EQ(cell_attr(5, 13), 0x0B);
    Window* box = create(-1, 7, 40, 4, " Question ", 2);
    window_open(box);
    // The box's text area starts at x + 2 on row 8, so position 1,1 lands at x + 3 on row 9.
    window_print(box, 1, 1, 0x0F, "%s", "bright");
    window_print(box, 1, 2, 0x07, "%d%%", 42);
    EXPECT_EQ(cell_attr(box->x + 3, 9), 0x1F);
    EXPECT_EQ(row_chars(10, box->x + 3, 3), "42%");
    EXPECT_EQ(cell_attr(box->x + 3, 10), 0x17);
    window_close(box);
    window_close(list);
}

TEST_F(Windows, ScrollUpMovesTheTextAreaAndBlanksTheLastLine) {
    Window* window = file_list();
    window_open(window);
    // Each row carries its own number, so a row copied from the wrong place shows.
    for (i16 row = 0; row < 8; ++row)
        window_print(window, 0, row, 0x07,
                     "line %d of the list, long enough to fill it out to the end", row);
    std::string before = screen_snapshot();
    window_scroll_up(window);
    std::string after = screen_snapshot();
    for (int row = 6; row <= 12; ++row) // each text row now holds the one below it, attributes too
        EXPECT_EQ(after.substr(std::size_t((row * 80 + 5) * 2), 140),
                  before.substr(std::size_t(((row + 1) * 80 + 5) * 2), 140))
            << row;
    EXPECT_EQ(row_chars(6, 5, 6), "line 1");
    EXPECT_EQ(row_chars(12, 5, 6), "line 7");
    EXPECT_EQ(row_chars(13, 5, 70), std::string(70, ' '));
    // The freed line gets 0x0F, which is neither the 0x07 of the printed text nor the 0x03 the
    // area had on opening.
    for (int col = 5; col <= 74; ++col) ASSERT_EQ(cell_attr(col, 13), 0x0F);
    for (int row = 5; row <= 14; ++row) {
        // Columns 3 and 76 are the frame, 4 and 75 the blank padding beside it; neither may move
        // with the text.
        for (int col : {3, 4, 75, 76}) {
            ASSERT_EQ(cell_char(col, row), u8(before[std::size_t((row * 80 + col) * 2)]))
                << col << "," << row;
            ASSERT_EQ(cell_attr(col, row), u8(before[std::size_t((row * 80 + col) * 2 + 1)]));
        }
    }
    window_close(window);
}

TEST_F(Windows, ScrollUpOnOneLineOnlyBlanksIt) {
    Window* window = create(10, 10, 20, 1, nullptr, 1);
    window_open(window);
    window_print(window, 0, 0, 0x07, "%s", "only line");
    std::string before = screen_snapshot();
    window_scroll_up(window);
    EXPECT_EQ(row_chars(11, 12, 20), std::string(20, ' '));
    std::string after = screen_snapshot();
    for (std::size_t i = 0; i < 4000; ++i) {
        std::size_t cell = i / 2;
        // Leaves out both bytes of the 20 text cells, row 11 from column 12 to 31; every other
        // byte has to be unchanged.
        if (cell / 80 == 11 && cell % 80 >= 12 && cell % 80 < 32) continue;
        ASSERT_EQ(after[i], before[i]) << cell;
    }
    window_close(window);
}

TEST_F(Windows, NestedWindowsRestoreEveryCell) {
    fill_with_pattern();
    std::string before = screen_snapshot();
    Window* a = file_list();
    window_open(a);
    std::string with_a = screen_snapshot();
    // Centred, b takes rows 9 to 15 and columns 23 to 56. It covers part of a and also row 15,
    // just below a, so its copy has to hold both.
    Window* b = create(-1, -1, 30, 5, " B ", 0);
    window_open(b);
    window_print(b, 0, 0, 0x0F, "%s", "over A");
    window_close(b);
    EXPECT_EQ(screen_snapshot(), with_a);
    window_close(a);
    EXPECT_EQ(screen_snapshot(), before);
    window_open(a); // a closed window opens again over a fresh copy
    window_close(a);
    EXPECT_EQ(screen_snapshot(), before);
}

TEST_F(Windows, FrameSetsAndFramelessWindows) {
    fill_with_pattern();
    Window* blanks = create(2, 2, 5, 1, nullptr, 0);
    // Set before opening, because that is when the frame is drawn. Set 0 draws blank edges that
    // still take up their room, so the text area begins at x + 2 and y + 1 as with a visible
    // frame.
    blanks->frame_set = 0;
    window_open(blanks);
    EXPECT_EQ(row_chars(2, 2, 9), std::string(9, ' '));
    EXPECT_EQ(window_cell(blanks, 0, 0), 3 * 80 + 4);
    window_close(blanks);

    std::string before = screen_snapshot();
    // Style 3 has no frame: the text begins one column in, on the window's own first row, and the
    // title is not drawn.
    Window* bare = create(10, 20, 6, 2, " unused ", 3);
    window_open(bare);
    EXPECT_EQ(window_cell(bare, 0, 0), 20 * 80 + 11);
    EXPECT_EQ(row_chars(20, 11, 6), std::string(6, ' '));
    EXPECT_EQ(row_chars(21, 11, 6), std::string(6, ' '));
    EXPECT_EQ(cell_attr(11, 20), 0x70);
    EXPECT_EQ(cell_char(10, 20), u8(before[(20 * 80 + 10) * 2])); // no frame drawn
    EXPECT_EQ(cell_char(11, 19), u8(before[(19 * 80 + 11) * 2]));
    window_close(bare);
    EXPECT_EQ(screen_snapshot(), before);
}

TEST_F(Windows, NothingIsWrittenOutsideTheScreen) {
    // A window hanging off the bottom right: every write is clipped; ASan would see the rest.
    Window* window = create(70, 22, 20, 5, " off the edge ", 1);
    window_open(window);
    window_print(window, 0, 0, 0x07, "%s", std::string(120, 'x').c_str());
    window_scroll_up(window);
    window_close(window);
    // Cell 1999 is the last of the 80 x 25, so only the x fits. From -5, the letters a to e fall
    // before the screen and f is the first to land, on cell 0.
    put_cells(1999, "xyz", 0x07);
    EXPECT_EQ(cell_char(79, 24), 'x');
    put_cells(-5, "abcdefg", 0x07);
    EXPECT_EQ(cell_char(0, 0), 'f');
}

// Rows above or below the screen are kept in the copy of what a window covers but not copied.
TEST_F(Windows, WindowsHangingOffTheTopOrBottomGiveBackEveryCellTheyCovered) {
    struct Case {
        i16 x, y, width, height;
    };
    // With the two edge rows added, the windows span rows -2 to 4, 22 to 28 and -4 to 37; the last
    // passes both ends of the screen at once.
    const Case table[] = {{10, -2, 20, 5}, {50, 22, 20, 5}, {30, -4, 10, 40}};
    for (const Case& entry : table) {
        fill_with_pattern();
        std::string before = screen_snapshot();
        Window* window = create(entry.x, entry.y, entry.width, entry.height, " edge ", 1);
        window_open(window);
        window_print(window, 0, 0, 0x07, "%s", "x");
        window_scroll_up(window);
        window_close(window);
        EXPECT_EQ(screen_snapshot(), before) << entry.x << "," << entry.y;
    }
}
