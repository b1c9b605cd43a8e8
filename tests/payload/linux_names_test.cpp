// The Linux names as an installer reads them: a table laid out by hand as the format says, every
// hostile one refused whole before anything is made from it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/linux_names.h"
#include "support/linux_names_table.h"

namespace {

LinuxNamesCheck check(const std::vector<u8>& bytes, u32 records) {
    LinuxNames names{};
    return linux_names_open(bytes.data(), u32(bytes.size()), records, &names);
}

TEST(LinuxNames, AToolTreeIsReadEntryByEntry) {
    std::vector<u8> bytes = table_of(
        {folder_entry("bin"), folder_entry("lib"), folder_entry("share"), folder_entry("share/man"),
         file_entry("bin/frobctl", 0755), file_entry("lib/libfoo.so.6"), file_entry("README"),
         file_entry("readme"), file_entry(".config"), link_entry("lib/libfoo.so", "libfoo.so.6"),
         link_entry("bin/lib", "../lib"), link_entry("share/man/here", "./../man")});
    LinuxNames names{};
    ASSERT_EQ(linux_names_open(bytes.data(), u32(bytes.size()), 5, &names), LinuxNamesCheck::ok);
    EXPECT_EQ(names.folder_count, 4u);
    EXPECT_EQ(names.file_count, 5u);
    EXPECT_EQ(names.link_count, 3u);
    u32 at = linux_names_header_size;
    LinuxEntry entry;
    for (int k = 0; k < 4; ++k) at = linux_names_entry(names, at, &entry);
    at = linux_names_entry(names, at, &entry);
    EXPECT_EQ(std::string(entry.path, entry.path_length), "bin/frobctl");
    EXPECT_EQ(entry.mode, 0755);
    EXPECT_EQ(entry.seconds_low, 1700000000u);
    EXPECT_EQ(entry.seconds_high, 0);
    for (int k = 0; k < 4; ++k) at = linux_names_entry(names, at, &entry);
    at = linux_names_entry(names, at, &entry);
    EXPECT_EQ(entry.kind, linux_link);
    EXPECT_EQ(std::string(entry.target, entry.target_length), "libfoo.so.6");
    // A date before 1970 and nanoseconds travel as given.
    Entry old = file_entry("old");
    old.seconds = -86400;
    old.nanoseconds = 999999999;
    bytes = table_of({old});
    ASSERT_EQ(linux_names_open(bytes.data(), u32(bytes.size()), 1, &names), LinuxNamesCheck::ok);
    linux_names_entry(names, linux_names_header_size, &entry);
    EXPECT_EQ(entry.seconds_high, -1);
    EXPECT_EQ(entry.seconds_low, u32(-86400));
    EXPECT_EQ(entry.nanoseconds, 999999999u);
}

TEST(LinuxNames, HostileTablesAreRefusedWhole) {
    const std::string long_level(256, 'x');
    std::string long_path;
    while (long_path.size() < 4096) long_path += "abcdefg/";
    long_path.resize(4096);
    Entry late_ns = file_entry("a");
    late_ns.nanoseconds = 1000000000;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        LinuxNamesCheck expected;
    };
    const Case cases[] = {
        {"a .. level", {file_entry("../etc/passwd")}, LinuxNamesCheck::bad_name},
        {"a .. level inside",
         {folder_entry("a"), file_entry("a/../../x")},
         LinuxNamesCheck::bad_name},
        {"a . level", {file_entry("./a")}, LinuxNamesCheck::bad_name},
        {"an absolute path", {file_entry("/etc/passwd")}, LinuxNamesCheck::bad_name},
        {"an empty level", {folder_entry("a"), file_entry("a//b")}, LinuxNamesCheck::bad_name},
        {"a slash at the end", {file_entry("a/")}, LinuxNamesCheck::bad_name},
        {"a NUL in a name", {file_entry(std::string("a\0b", 3))}, LinuxNamesCheck::bad_name},
        {"a level over 255 bytes", {file_entry(long_level)}, LinuxNamesCheck::bad_name},
        {"a path over 4,095 bytes", {file_entry(long_path)}, LinuxNamesCheck::bad_name},
        {"setuid", {file_entry("a", 04755)}, LinuxNamesCheck::bad_name},
        {"setgid on a folder", {folder_entry("a", 02755)}, LinuxNamesCheck::bad_name},
        {"sticky", {folder_entry("a", 01777)}, LinuxNamesCheck::bad_name},
        {"nanoseconds of a second or more", {late_ns}, LinuxNamesCheck::bad_name},
        {"an absolute link", {link_entry("l", "/etc")}, LinuxNamesCheck::bad_name},
        {"a link that climbs out", {link_entry("l", "..")}, LinuxNamesCheck::bad_name},
        {"a link that climbs out of its folder's depth",
         {folder_entry("a"), link_entry("a/l", "../../x")},
         LinuxNamesCheck::bad_name},
        // From a link to "." a name then ".." leaves the destination, though the words stay
        // inside: only climbing first is taken.
        {"a link that climbs after a name",
         {link_entry("d", "."), link_entry("l", "d/../x")},
         LinuxNamesCheck::bad_name},
        {"an empty target", {link_entry("l", "")}, LinuxNamesCheck::bad_name},
        {"a NUL in a target", {link_entry("l", std::string("a\0b", 3))}, LinuxNamesCheck::bad_name},
        {"two files of one name", {file_entry("a"), file_entry("a")}, LinuxNamesCheck::duplicate},
        {"a folder and a file of one name",
         {folder_entry("a"), file_entry("a")},
         LinuxNamesCheck::duplicate},
        {"a link and a folder of one name",
         {folder_entry("a"), link_entry("a", "b")},
         LinuxNamesCheck::duplicate},
        {"a file in a folder not listed", {file_entry("x/a")}, LinuxNamesCheck::no_folder},
        {"a folder before its parent",
         {folder_entry("a/b"), folder_entry("a")},
         LinuxNamesCheck::no_folder},
        // Nothing is made beneath a link: it could lead anywhere.
        {"a link beneath a link",
         {link_entry("l", "."), link_entry("l/m", "x")},
         LinuxNamesCheck::no_folder},
    };
    for (const Case& c : cases) {
        u32 files = 0;
        for (const Entry& entry : c.entries) files += entry.kind == linux_file ? 1 : 0;
        EXPECT_EQ(check(table_of(c.entries), files), c.expected) << c.what;
    }
    // The same names in another case are two names.
    EXPECT_EQ(check(table_of({file_entry("README"), file_entry("readme")}), 2),
              LinuxNamesCheck::ok);
}

TEST(LinuxNames, DamagedTablesAreRefused) {
    std::vector<u8> good = table_of({folder_entry("a"), file_entry("a/b"), link_entry("c", "a/b")});
    ASSERT_EQ(check(good, 1), LinuxNamesCheck::ok);
    EXPECT_EQ(check(good, 2), LinuxNamesCheck::count);
    EXPECT_EQ(check(table_of({file_entry("a")}, -1, 2), 1), LinuxNamesCheck::version);
    std::vector<u8> magic = good;
    magic[0] = 'X';
    EXPECT_EQ(check(magic, 1), LinuxNamesCheck::damaged);
    std::vector<u8> behind = good;
    behind.push_back(0);
    EXPECT_EQ(check(behind, 1), LinuxNamesCheck::damaged);
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<u8> short_table(good.begin(), good.begin() + long(cut));
        EXPECT_NE(check(short_table, 1), LinuxNamesCheck::ok) << cut;
    }
    // A kind out of its place: a file where the folders are.
    std::vector<u8> kind = table_of({folder_entry("a"), file_entry("b")});
    kind[linux_names_header_size] = linux_file;
    EXPECT_EQ(check(kind, 1), LinuxNamesCheck::damaged);
    // Counts beyond what the bytes could hold.
    std::vector<u8> counts = good;
    counts[6] = 0xFF;
    counts[7] = 0xFF;
    counts[8] = 0xFF;
    EXPECT_EQ(check(counts, 1), LinuxNamesCheck::damaged);
}

} // namespace
