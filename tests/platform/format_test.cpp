/*
 * Checks the formatter through both of its entries, the variadic one and the one taking a va_list:
 * conversions and widths, text that must come through unchanged, and cutting at the buffer's size.
 */
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/format.h"

namespace {

std::string formatted(const char* format, ...) {
    char out[64];
    va_list args;
    va_start(args, format);
    format_text_v(out, sizeof out, format, args);
    va_end(args);
    return out;
}

} // namespace

TEST(Format, Conversions) {
    EXPECT_EQ(formatted("%s|", "abc"), "abc|");
    EXPECT_EQ(formatted("[%-6s]", "ab"), "[ab    ]");
    EXPECT_EQ(formatted("[%6s]", "ab"), "[    ab]");
    EXPECT_EQ(formatted("[%-2s]", "abcd"), "[abcd]"); // a width never cuts
    EXPECT_EQ(formatted("%c%c", 'x', 0xB1), "x\xB1");
    EXPECT_EQ(formatted("%d %d %d", 0, -42, INT_MIN), "0 -42 -2147483648");
    EXPECT_EQ(formatted("%u %lu", 4000000000u, 4294967295ul), "4000000000 4294967295");
    EXPECT_EQ(formatted("100%% done"), "100% done");
    EXPECT_EQ(formatted("%s", static_cast<const char*>(nullptr)), "");
}

TEST(Format, UnknownConversionsStandAsWritten) {
    EXPECT_EQ(formatted("%q and %x"), "%q and %x");
    EXPECT_EQ(formatted("ends in %"), "ends in %");
}

// The size counts the terminating zero, so 8 bytes keep 7 characters: the leading space and "long
// t". The result is the number stored, and a size of 1 leaves room for just the terminator.
TEST(Format, CutsToTheBuffer) {
    char out[8];
    EXPECT_EQ(format_text(out, sizeof out, " %-79s", "long text"), 7u);
    EXPECT_STREQ(out, " long t");
    EXPECT_EQ(format_text(out, 1, "abc"), 0u);
    EXPECT_STREQ(out, "");
}
