#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/curses_keys.h"
#include "platform/posix/keys.h"
#include "platform/posix/start.h"

namespace {

struct CursesKey {
    bool is_key_code;
    u32 key;
    std::vector<u8> codes;
};

} // namespace

TEST(Keys, CursesKeysBecomeDosCodes) {
    const CursesKey table[] = {
        {true, KEY_UP, {0, 72}},    {true, KEY_DOWN, {0, 80}},
        {true, KEY_LEFT, {0, 75}},  {true, KEY_RIGHT, {0, 77}},
        {true, KEY_HOME, {0, 71}},  {true, KEY_END, {0, 79}},
        {true, KEY_PPAGE, {0, 73}}, {true, KEY_NPAGE, {0, 81}},
        {true, KEY_IC, {0, 82}},    {true, KEY_DC, {0, 83}},
        {true, KEY_F(1), {0, 59}},  {true, KEY_F(10), {0, 68}},
        {true, KEY_A1, {0, 71}},    {true, KEY_C3, {0, 81}},
        {true, KEY_BACKSPACE, {8}}, {true, KEY_ENTER, {13}},
        {true, KEY_F(11), {}},      {true, KEY_MOUSE, {}},
        {false, '\n', {13}},        {false, '\r', {13}},
        {false, 127, {8}},          {false, 8, {8}},
        {false, 27, {27}},          {false, 'a', {'a'}},
        {false, ' ', {' '}},        {false, 0, {0, 3}},
        {false, 0x00E4, {0x84}},                         // ä
        {false, 0x2592, {0xB1}},    {false, 0x20AC, {}}, // € has no glyph in the set
    };
    for (const CursesKey& entry : table) {
        u8 codes[2] = {0xEE, 0xEE};
        int count = dos_key_from_curses(entry.is_key_code, entry.key, codes);
        std::vector<u8> got(codes, codes + count);
        EXPECT_EQ(got, entry.codes) << "key " << entry.key;
    }
}

class ScriptedKeys : public ::testing::Test {
protected:
    void SetUp() override { platform_reset_for_tests(); }
};

TEST_F(ScriptedKeys, DeliversOneCodePerRead) {
    static const u8 script[] = {0, 72, 'y', 27};
    keys_use_script(script, sizeof script);
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_EQ(console_read_key(), 72);
    EXPECT_EQ(console_read_key(), 'y');
    EXPECT_EQ(keys_script_taken(), 3u);
    EXPECT_EQ(console_read_key(), 27);
}

TEST_F(ScriptedKeys, TheEndOfTheScriptEndsTheRunWithStatus3) {
    static const u8 script[] = {'a'};
    EXPECT_EXIT(
        {
            keys_use_script(script, sizeof script);
            console_read_key();
            console_read_key();
        },
        ::testing::ExitedWithCode(3), "input ended");
}
