#include <string>

#include <gtest/gtest.h>

#include "pack/names.h"
#include "payload/dos_name.h"

namespace {

// The installer refuses to write these names and the packing tool refuses to pack them: both
// ask the same rule, so the table checks both.
TEST(DosName, TheInstallerAndThePackingToolShareOneRule) {
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"A", true},
        {"README.TXT", true},
        {"ABCDEFGH.TXT", true},
        {"SETUP.C", true},
        {"$$$V_EXT.$$$", true},
        {"\xE9T\xC9.TXT", true},
        {"", false},
        {".TXT", false},
        {"ABCDEFGHI.TXT", false},
        {"README.", false},
        {"README.TEXT", false},
        {"A.B.C", false},
        {"..", false},
        {"READ ME.TXT", false},
        {"C:A.TXT", false},
        {"DOCS\\A.TXT", false},
        {"A/B", false},
        {"A*.TXT", false},
        {"A\x1B.TXT", false},
        {std::string("A\0B", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain_dos_name(c.name.data(), u32(c.name.size())), c.plain) << c.name;
        EXPECT_EQ(pack::plain_dos_name(c.name), c.plain) << c.name;
    }
    EXPECT_TRUE(plain_dos_name("README.TXT"));
    EXPECT_FALSE(plain_dos_name("README.TEXT"));
    // What stands behind the given length is not looked at.
    EXPECT_TRUE(plain_dos_name("A.TXT\\..", 5));
}

TEST(DosName, RelativePathsAreLevelsOfPlainNames) {
    struct Case {
        const char* path;
        bool plain;
    };
    const Case cases[] = {
        {"README.TXT", true},  {"DOCS\\README.TXT", true}, {"A\\B\\C.D", true},
        {"", false},           {"\\README.TXT", false},    {"DOCS\\", false},
        {"A\\\\B", false},     {"..\\EVIL.TXT", false},    {"C:\\A.TXT", false},
        {"DOCS/A.TXT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(plain_relative_path(c.path), c.plain) << c.path;
}

} // namespace
