#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/keys.h"
#include "platform/posix/start.h"

class ScriptedKeys : public ::testing::Test {
protected:
    void SetUp() override { platform_reset_for_tests(); }
};

// An extended key takes two reads, first 0 and then its code, here 72 for the up arrow. The count
// of bytes taken follows the reads, so it is 3 while the 27 is still to come.
TEST_F(ScriptedKeys, DeliversOneCodePerRead) {
    static const u8 script[] = {0, 72, 'y', 27};
    keys_use_script(script, sizeof script);
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_EQ(console_read_key(), 72);
    EXPECT_EQ(console_read_key(), 'y');
    EXPECT_EQ(keys_script_taken(), 3u);
    EXPECT_EQ(console_read_key(), 27);
}

// EXPECT_EXIT runs the block in a child process, so the exit does not end the test program. The
// first read takes the 'a'; the second finds the script used up and must exit with 3 and a message
// on stderr.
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

// `input` holds ints so that no_byte, -1, cannot be confused with the byte 0xFF. An extended key
// adds two entries to `codes`, the 0 and the code after it.
struct TerminalBytes {
    const char* name;
    std::vector<int> input;
    std::vector<u8> codes;
};

// Starts a fresh decoder on each call, so nothing held at the end of one input reaches the next.
// What is still held when the input runs out is not returned, which is why a lone Escape needs a
// no_byte after it.
std::vector<u8> decode(const std::vector<int>& input, u8 erase, bool utf8 = false) {
    KeyDecoder decoder;
    key_decoder_start(&decoder, erase, utf8);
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
    // In 27, 27, '[', 'A' the second Escape settles the first as a key and opens the arrow's own
    // sequence, giving 27, 0, 72. An unfinished sequence yields nothing, but the character that
    // cut it short still counts: 27, '[', '1', '\r' gives just 13.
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

// The terminal the screen is drawn on sends UTF-8 in a UTF-8 locale: a character is one key, the byte of
// code page 437 that shows it, and one the set cannot show is no key.
TEST(Keys, Utf8CharactersBecomeCodePage437) {
    // 0xC3 0xA4 carries U+00E4, (3 << 6) + 0x24, which code page 437 shows at 0x84. An unfinished
    // character is dropped, as an unfinished escape sequence is, and the byte that broke it is
    // read afresh.
    const TerminalBytes table[] = {
        {"ASCII", {'a', ' ', 127, 0}, {'a', ' ', 8, 0, 3}},
        {"two bytes: a umlaut", {0xC3, 0xA4}, {0x84}},
        {"three bytes: a shade", {0xE2, 0x96, 0x92}, {0xB1}},
        {"a glyph of the control range: a smiling face", {0xE2, 0x98, 0xBA}, {0x01}},
        {"no glyph in the set: the euro sign", {0xE2, 0x82, 0xAC, 'x'}, {'x'}},
        {"four bytes, no glyph", {0xF0, 0x9F, 0x98, 0x80, 'x'}, {'x'}},
        {"cut short by a character", {0xC3, 'x'}, {'x'}},
        {"cut short by Escape", {0xE2, 0x96, 27, no_byte}, {27}},
        {"cut short by the wait", {0xC3, no_byte, 'x'}, {'x'}},
        {"an arrow after a character", {0xC3, 0xA4, 27, '[', 'A'}, {0x84, 0, 72}},
    };
    for (const TerminalBytes& entry : table)
        EXPECT_EQ(decode(entry.input, 127, true), entry.codes) << entry.name;
    // Without UTF-8 every byte is a key of its own, as the terminal sent it.
    EXPECT_EQ(decode({0xC3, 0xA4}, 127), (std::vector<u8>{0xC3, 0xA4}));
}

// Byte 8 gives 8 under both settings here, while 127 comes through as 127 because it is not the
// erase character.
TEST(Keys, OnlyTheTerminalsEraseCharacterIsBackspace) {
    EXPECT_EQ(decode({8, 127}, 8), (std::vector<u8>{8, 127}));
    EXPECT_EQ(decode({8, 127}, 0), (std::vector<u8>{8, 127}));
}

// The answer stays true from the Escape until the '~' that completes the sequence; ending the wait
// after that must not produce a key.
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
