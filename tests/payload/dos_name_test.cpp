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
        {"A\x1F.TXT", false},
        {"A\x01", false},
        {std::string("A\0B", 3), false},
        // Devices, which DOS opens instead of a file, in any case and with any extension.
        {"CON", false},
        {"con.txt", false},
        {"Prn.Log", false},
        {"AUX", false},
        {"NUL.DAT", false},
        {"COM1", false},
        {"com9.x", false},
        {"LPT1", false},
        {"lpt9.TXT", false},
        {"CLOCK$", false},
        {"clock$.sys", false},
        // Names that only begin like a device, or a port DOS does not have.
        {"CONFIG.SYS", true},
        {"CONS", true},
        {"NULL.TXT", true},
        {"COM", true},
        {"COM0", true},
        {"COM10", true},
        {"LPT", true},
        {"LPTA.TXT", true},
        {"CLOCK.TXT", true},
        {"AUXI.DAT", true},
        {"TXT.CON", true},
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
    EXPECT_FALSE(plain_relative_path("DOCS\\NUL"));
    EXPECT_FALSE(plain_relative_path("CON\\README.TXT"));
}

} // namespace
