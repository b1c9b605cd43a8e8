#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/curses_keys.h"
#include "platform/posix/key_decoder.h"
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

namespace {

// A terminal's bytes as they arrive; `no_byte` stands where none came within the wait.
constexpr int no_byte = -1;

struct TerminalBytes {
    const char* name;
    std::vector<int> input;
    std::vector<u8> codes;
};

std::vector<u8> decode(const std::vector<int>& input, u8 erase) {
    KeyDecoder decoder;
    key_decoder_start(&decoder, erase);
    std::vector<u8> codes;
    for (int event : input) {
        DecodedKey key = event == no_byte ? key_decoder_wait_over(&decoder)
                                          : key_decoder_feed(&decoder, u8(event));
        codes.insert(codes.end(), key.codes, key.codes + key.count);
    }
    return codes;
}

} // namespace

TEST(Keys, TerminalBytesBecomeDosCodes) {
    const TerminalBytes table[] = {
        {"characters", {'a', 'Z', ' ', '\r'}, {'a', 'Z', ' ', 13}},
        {"a lone Escape", {27, no_byte}, {27}},
        {"Escape twice", {27, 27, no_byte}, {27, 27}},
        {"Escape, then a key after the wait", {27, no_byte, 'y'}, {27, 'y'}},
        {"the erase character is Backspace", {127}, {8}},
        {"Ctrl-H stays Backspace", {8}, {8}},
        {"Ctrl-@ is an extended key", {0}, {0, 3}},
        {"CSI arrows",
         {27, '[', 'A', 27, '[', 'B', 27, '[', 'C', 27, '[', 'D'},
         {0, 72, 0, 80, 0, 77, 0, 75}},
        {"SS3 arrows", {27, 'O', 'A', 27, 'O', 'D'}, {0, 72, 0, 75}},
        {"Home and End",
         {27, '[', 'H', 27, 'O', 'F', 27, '[', '1', '~', 27, '[', '4', '~'},
         {0, 71, 0, 79, 0, 71, 0, 79}},
        {"rxvt's Home and End", {27, '[', '7', '~', 27, '[', '8', '~'}, {0, 71, 0, 79}},
        {"Insert, Delete, PgUp, PgDn",
         {27, '[', '2', '~', 27, '[', '3', '~', 27, '[', '5', '~', 27, '[', '6', '~'},
         {0, 82, 0, 83, 0, 73, 0, 81}},
        {"F1 and F4 by SS3", {27, 'O', 'P', 27, 'O', 'S'}, {0, 59, 0, 62}},
        {"F5 and F10 by number", {27, '[', '1', '5', '~', 27, '[', '2', '1', '~'}, {0, 63, 0, 68}},
        {"the Linux console's F1", {27, '[', '[', 'A'}, {0, 59}},
        {"a modifier is passed over",
         {27, '[', '1', ';', '5', 'C', 27, '[', '3', ';', '2', '~'},
         {0, 77, 0, 83}},
        {"the keypad's Enter", {27, 'O', 'M'}, {13}},
        {"keys without a DOS code",
         {27, '[', '2', '3', '~', 27, '[', '9', '9', '9', '~', 'x'},
         {'x'}},
        {"a mouse report", {27, '[', '<', '0', ';', '1', ';', '2', 'M', 'x'}, {'x'}},
        {"Alt and a key", {27, 'x', 'y'}, {'y'}},
        {"a sequence cut short by the wait", {27, '[', no_byte, 'a'}, {'a'}},
        {"a sequence cut short by a character", {27, '[', '1', '\r'}, {13}},
        {"a sequence cut short by Escape", {27, '[', 27, no_byte}, {27}},
        {"an arrow straight after Escape", {27, 27, '[', 'A'}, {27, 0, 72}},
    };
    for (const TerminalBytes& entry : table)
        EXPECT_EQ(decode(entry.input, 127), entry.codes) << entry.name;
}

TEST(Keys, OnlyTheTerminalsEraseCharacterIsBackspace) {
    EXPECT_EQ(decode({8, 127}, 8), (std::vector<u8>{8, 127}));
    EXPECT_EQ(decode({8, 127}, 0), (std::vector<u8>{8, 127}));
}

TEST(Keys, TheDecoderTellsWhenItWaitsForMore) {
    KeyDecoder decoder;
    key_decoder_start(&decoder, 127);
    EXPECT_FALSE(key_decoder_needs_more(decoder));
    key_decoder_feed(&decoder, 27);
    EXPECT_TRUE(key_decoder_needs_more(decoder));
    key_decoder_feed(&decoder, '[');
    key_decoder_feed(&decoder, '1');
    EXPECT_TRUE(key_decoder_needs_more(decoder));
    key_decoder_feed(&decoder, '~');
    EXPECT_FALSE(key_decoder_needs_more(decoder));
    EXPECT_EQ(key_decoder_wait_over(&decoder).count, 0) << "nothing held, nothing given";
}
