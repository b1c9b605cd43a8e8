/*
 * Draws gauges in an open window and reads the screen's cells back to count the filled ones. The
 * tests set a gauge's maximum and value directly and then ask for a draw, which changes the screen
 * only if the value differs from the one drawn last. The fixture opens a new window for each test
 * and frees it afterwards.
 */
#include <string>

#include <gtest/gtest.h>

#include "screen/gauge.h"
#include "screen/window.h"
#include "support/screen_cells.h"

namespace {

class Gauges : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        window = window_create(-1, 16, 70, 2, nullptr, 1); // the progress window
        window_open(window);
    }
    void TearDown() override {
        window_close(window);
        window_free(window);
    }
    // Filled cells of a gauge's bar, or -1 when its cells are not a bar in the gauge colour.
    int filled(const Gauge* gauge) {
        // The count == i test accepts full blocks only as one unbroken run from the left edge; a
        // block after a space gives -1. An empty bar must still have the gauge colour to count as
        // 0.
        int count = 0;
        for (int i = 0; i < gauge->width; ++i) {
            ScreenCell cell = window_cell(window, gauge->x, gauge->y) + i;
            u8 ch = cell_char(cell % 80, cell / 80);
            if (cell_attr(cell % 80, cell / 80) != 0x3B) return -1;
            if (ch == 0xDB && count == i)
                ++count;
            else if (ch != ' ')
                return -1;
        }
        return count;
    }
    Window* window;
};

} // namespace

TEST_F(Gauges, FillFollowsTheShareInStepsOf1Over256) {
    Gauge* gauge = gauge_add(window, 2, 1, 30, 1000);
    ASSERT_NE(gauge, nullptr);
    struct Case {
        u32 maximum, value;
        int cells;
    };
    // The share is cut to 256ths before it is scaled: 999 of 1000 is 255/256, and 255 * 30 / 256
    // gives 29 cells. Values above the maximum fill the bar, as does a nonzero value with a
    // maximum of 0. Neighbouring rows differ in value, since a repeated one would not be redrawn.
    const Case table[] = {
        {1000, 1, 0},
        {1000, 500, 15},
        {1000, 999, 29},
        {1000, 1000, 30},
        {1000, 5000, 30},
        {4000000000u, 2000000000u, 15},
        {0xFFFFFFFFu, 0xFFFFFFFEu, 29},
        {32, 31, 29},
        {2, 1, 15},
        {0, 7, 30},
        {0, 8, 30},
        {1000, 0, 0},
    };
    for (const Case& entry : table) {
        gauge->maximum = entry.maximum;
        gauge->value = entry.value;
        gauge_draw(window, gauge);
        EXPECT_EQ(filled(gauge), entry.cells) << entry.maximum << " " << entry.value;
        EXPECT_EQ(gauge->last_drawn, entry.value);
    }
}

TEST_F(Gauges, RedrawOnlyWhenTheValueChanged) {
    Gauge* gauge = gauge_add(window, 2, 1, 30, 0);
    std::string before = screen_snapshot();
    gauge_draw(window, gauge); // just added, value 0: nothing drawn
    EXPECT_EQ(screen_snapshot(), before);
    gauge->maximum = 100;
    gauge->value = 50;
    gauge_draw(window, gauge);
    EXPECT_EQ(filled(gauge), 15);
    // Drawn afresh, 50 of 1000 would fill a single cell, so the 15 still standing show that the
    // draw was skipped.
    gauge->maximum = 1000; // the maximum alone changes nothing
    gauge_draw(window, gauge);
    EXPECT_EQ(filled(gauge), 15);
    gauge->value = 0;
    gauge_draw(window, gauge);
    EXPECT_EQ(filled(gauge), 0);
}

TEST_F(Gauges, TheProgressWindowsTwoBars) {
    Gauge* file = gauge_add(window, 2, 1, 30, 0);
    Gauge* total = gauge_add(window, 37, 1, 30, 0);
    file->value = 1;
    total->maximum = 100;
    total->value = 50;
    gauges_draw_all(window);
    // The window's gauge position 2, 1 is column 7, row 18 on the screen. This bar is full because
    // its maximum is still 0 while its value is 1.
    EXPECT_EQ(row_chars(18, 7, 30), std::string(30, '\xDB'));
    EXPECT_EQ(row_chars(18, 42, 30), std::string(15, '\xDB') + std::string(15, ' '));
    for (int col : {7, 36, 42, 71}) EXPECT_EQ(cell_attr(col, 18), 0x3B) << col;
    // Column 37 is the first cell behind the left bar, which covers 7 to 36.
    EXPECT_NE(cell_attr(37, 18), 0x3B);
}

TEST_F(Gauges, TheEleventhGaugeIsRefused) {
    Gauge* added[10];
    for (int i = 0; i < 10; ++i) {
        added[i] = gauge_add(window, i16(i * 6), 0, 5, 10);
        ASSERT_NE(added[i], nullptr);
    }
    // A window holds ten gauges; the refused one must leave the pointers already stored as they
    // were.
    EXPECT_EQ(gauge_add(window, 0, 1, 5, 10), nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(window->gauges[i], added[i]);
}
