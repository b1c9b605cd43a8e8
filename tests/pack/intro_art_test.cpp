#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/intro_art.h"

namespace {

pack::Bytes bytes(const std::string& text) {
    return pack::Bytes(text.begin(), text.end());
}
std::uint8_t ch(const pack::Screen& s, int col, int row) {
    return s[std::size_t((row * 80 + col) * 2)];
}
std::uint8_t attr(const pack::Screen& s, int col, int row) {
    return s[std::size_t((row * 80 + col) * 2 + 1)];
}
std::string row(const pack::Screen& s, int r) {
    std::string text;
    for (int col = 0; col < 80; ++col) text += char(ch(s, col, r));
    return text;
}

pack::Bytes with_sauce(pack::Bytes art) {
    art.push_back(0x1A);
    std::string record = "SAUCE00" + std::string(121, '\0');
    art.insert(art.end(), record.begin(), record.end());
    return art;
}

} // namespace

TEST(IntroArt, ColoursOfAnsiArt) {
    pack::Screen s =
        pack::ansi_to_screen(bytes("\x1b[0;1;37;44mA\x1b[31mB\x1b[0;5;33;41mC\x1b[0mD\x1b[7mE"));
    EXPECT_EQ(ch(s, 0, 0), 'A');
    EXPECT_EQ(attr(s, 0, 0), 0x1F); // bright white on blue
    EXPECT_EQ(attr(s, 1, 0), 0x1C); // bright red: bold stays
    EXPECT_EQ(attr(s, 2, 0), 0xC6); // blinking brown on red
    EXPECT_EQ(attr(s, 3, 0), 0x07);
    EXPECT_EQ(attr(s, 4, 0), 0x70); // reverse
    EXPECT_EQ(ch(s, 5, 0), ' ');
    EXPECT_EQ(attr(s, 5, 0), 0x07);
}

TEST(IntroArt, CursorMovesLinesAndErasing) {
    pack::Screen s = pack::ansi_to_screen(bytes(
        "\x1b[44m\x1b[2J\x1b[3;10HX\x1b[2CY\x1b[AZ\x1b[s\x1b[25;80H!\x1b[uW\r\nnext\x1b[5DL"));
    EXPECT_EQ(attr(s, 0, 24), 0x17); // 2J clears in the current colour: ANSI's 44 is DOS's blue
    EXPECT_EQ(ch(s, 9, 2), 'X');
    EXPECT_EQ(ch(s, 12, 2), 'Y');
    EXPECT_EQ(ch(s, 13, 1), 'Z');
    EXPECT_EQ(ch(s, 79, 24), '!');
    EXPECT_EQ(ch(s, 14, 1), 'W');
    EXPECT_EQ(row(s, 2).substr(0, 4), "Lext"); // 5D from column 4 stops at column 0
}

TEST(IntroArt, TextWrapsAndWhatFallsOffIsDropped) {
    std::string line(100, 'w');
    std::string art;
    for (int i = 0; i < 30; ++i) art += "row\r\n";
    pack::Screen s = pack::ansi_to_screen(bytes("\x1b[0m" + line + "\r\n" + art));
    EXPECT_EQ(ch(s, 79, 0), 'w');
    EXPECT_EQ(ch(s, 19, 1), 'w'); // the 100-character line goes on at the next row
    EXPECT_EQ(ch(s, 20, 1), ' ');
    EXPECT_EQ(ch(s, 0, 24), 'r');
}

TEST(IntroArt, SauceAndCtrlZEndTheArt) {
    pack::Screen s = pack::intro_from_file(with_sauce(bytes("\x1b[32mhi")));
    EXPECT_EQ(ch(s, 0, 0), 'h');
    EXPECT_EQ(attr(s, 0, 0), 0x02);
    EXPECT_EQ(ch(s, 2, 0), ' '); // nothing of the record is drawn
    EXPECT_EQ(ch(s, 0, 1), ' ');
    s = pack::intro_from_file(with_sauce(bytes("plain art, no escapes")));
    EXPECT_EQ(ch(s, 0, 0), 'p');
}

TEST(IntroArt, RawDumpsAndPlainText) {
    pack::Bytes dump(4000);
    for (std::size_t i = 0; i < 4000; ++i) dump[i] = std::uint8_t(i * 7);
    pack::Screen s = pack::intro_from_file(dump);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), s.begin()));
    s = pack::intro_from_file(bytes("Hello\r\n\tWorld\x1a"
                                    "after"));
    EXPECT_EQ(ch(s, 0, 0), 'H');
    EXPECT_EQ(ch(s, 8, 1), 'W');
    EXPECT_EQ(attr(s, 8, 1), 0x07);
    EXPECT_EQ(ch(s, 0, 2), ' ');
}

TEST(IntroArt, WhatThePictureCannotShowIsPassedOverAndSaid) {
    struct Case {
        std::string art;
        std::string shown; // row 0
        std::vector<std::string> warnings;
    };
    std::string tall;
    for (int i = 0; i < 25; ++i) tall += "row\r\n";
    const Case cases[] = {
        // ANSI music runs to its Ctrl-N and is not drawn as text.
        {"\x1b[0mA\x1b[MFT120 L8 O3 CDE\x0e"
         "B\x1b[NC\x0e"
         "D",
         "ABD",
         {"2 ANSI music sequences are not played"}},
        {"\x1b[0mA\x1b[?7h\x1b[?33lB\x1b[1zC", "ABC", {"1 ANSI sequence is not drawn"}},
        {"\x1b[0m" + tall + "\x1b[1m   \r\n", "row", {}},
        {"\x1b[0m" + tall + "\x1b[1m  x",
         "row",
         {"the picture goes on below row 25; the screen shows 25 rows"}},
        // Plain text: a wide line is cut where the screen ends, tabs past it included.
        {std::string(79, 'a') + "\t\tbb\nnext",
         std::string(79, 'a') + " ",
         {"1 line is wider than 80 columns and cut there"}},
        {std::string(80, 'a') + "   \r\nnext", std::string(80, 'a'), {}},
        {tall + "more", "row", {"the picture goes on below row 25; the screen shows 25 rows"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        pack::Screen s = pack::intro_from_file(bytes(c.art), &warnings);
        EXPECT_EQ(row(s, 0).substr(0, c.shown.size()), c.shown) << c.art;
        EXPECT_EQ(row(s, 0).substr(c.shown.size()), std::string(80 - c.shown.size(), ' ')) << c.art;
        EXPECT_EQ(warnings, c.warnings) << c.art;
    }
    // A wide line of plain text does not wrap: the next line is the next row.
    pack::Screen s = pack::intro_from_file(bytes(std::string(79, 'a') + "\t\tbb\nnext"));
    EXPECT_EQ(row(s, 1).substr(0, 5), "next ");
}
