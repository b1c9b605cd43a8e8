// The folder table as an installer reads it: every hostile table refused before anything is
// made from it, and the packing tool's table read back as it was written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/folders.h"
#include "pack/names.h"
#include "payload/dos_name.h"
#include "payload/folder_table.h"

namespace {

// A table laid out by hand as the format describes it: magic, version, counts, one word per
// record, then the paths one after another.
std::vector<u8> table_of(const std::vector<u16>& records, const std::vector<std::string>& paths,
                         u16 version = 1) {
    // Ten bytes come before the records: the magic at 0, the version at 4, the record count at 6
    // and the folder count at 8. The tests below patch single bytes by these offsets, so they must
    // follow any change of this order.
    std::vector<u8> out = {'V', 'F', 'L', 'D'};
    // Low byte first: version 1 goes out as 01 00.
    auto u16_out = [&](u16 value) {
        out.push_back(u8(value));
        out.push_back(u8(value >> 8));
    };
    u16_out(version);
    u16_out(u16(records.size()));
    u16_out(u16(paths.size()));
    for (u16 record : records) u16_out(record);
    // Paths carry no length; the NUL behind each one separates it from the next, so an empty path
    // still takes one byte.
    for (const std::string& path : paths) {
        out.insert(out.end(), path.begin(), path.end());
        out.push_back(0);
    }
    return out;
}

FolderTableCheck check(const std::vector<u8>& bytes) {
    FolderTable table{};
    return folder_table_open(bytes.data(), u32(bytes.size()), &table);
}

TEST(FolderTable, AGoodTableGivesEachRecordItsFolderAndFlag) {
    // A record's word holds a folder number counted from 1, with 0 for no folder, and the
    // executable flag beside it. Record 1 carries both: 2 picks DATA\SOUND, the second path, and
    // the flag must not disturb that number.
    std::vector<u8> bytes =
        table_of({0, 2 | folder_table_executable, 1, 3}, {"DATA", "DATA\\SOUND", "EMPTY"});
    FolderTable table{};
    ASSERT_EQ(folder_table_open(bytes.data(), u32(bytes.size()), &table), FolderTableCheck::ok);
    EXPECT_EQ(table.record_count, 4);
    EXPECT_EQ(table.folder_count, 3);
    EXPECT_STREQ(folder_table_record_folder(table, 0), "");
    EXPECT_STREQ(folder_table_record_folder(table, 1), "DATA\\SOUND");
    EXPECT_STREQ(folder_table_record_folder(table, 2), "DATA");
    EXPECT_STREQ(folder_table_folder(table, 3), "EMPTY");
    EXPECT_FALSE(folder_table_record_executable(table, 0));
    EXPECT_TRUE(folder_table_record_executable(table, 1));
    // A table of no records and no folders is as good as any.
    EXPECT_EQ(check(table_of({}, {})), FolderTableCheck::ok);
}

TEST(FolderTable, HostileTablesAreRefusedWhole) {
    std::vector<u8> good = table_of({1}, {"DATA"});
    std::vector<u8> bad_magic = good;
    bad_magic[0] = 'X';
    std::vector<u8> not_ended = good;
    not_ended.back() = 'X';
    std::vector<u8> trailing = good;
    trailing.push_back(0);
    std::vector<u8> more_folders = good;
    more_folders[8] = 2; // two folders named, one there
    std::vector<u8> huge_count = good;
    huge_count[7] = 0xFF;
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        FolderTableCheck expected;
    };
    const Case cases[] = {
        {"a level ..", table_of({1}, {"DATA\\.."}), FolderTableCheck::bad_folder},
        {"a leading ..", table_of({1}, {"..\\DATA"}), FolderTableCheck::bad_folder},
        {"a drive", table_of({1}, {"C:\\DATA"}), FolderTableCheck::bad_folder},
        {"a drive alone", table_of({1}, {"C:"}), FolderTableCheck::bad_folder},
        {"the root", table_of({1}, {"\\DATA"}), FolderTableCheck::bad_folder},
        {"a device", table_of({1}, {"DATA\\CON"}), FolderTableCheck::bad_folder},
        {"a device with an extension", table_of({1}, {"NUL.TXT"}), FolderTableCheck::bad_folder},
        {"a numbered device", table_of({1}, {"LPT1"}), FolderTableCheck::bad_folder},
        {"the clock", table_of({1}, {"clock$"}), FolderTableCheck::bad_folder},
        {"a slash", table_of({1}, {"DATA/SUB"}), FolderTableCheck::bad_folder},
        {"an empty path", table_of({1}, {""}), FolderTableCheck::bad_folder},
        {"a doubled backslash", table_of({1}, {"A\\\\B"}), FolderTableCheck::bad_folder},
        {"a level too long", table_of({1}, {"ABCDEFGHI"}), FolderTableCheck::bad_folder},
        {"a path past the limit", table_of({1}, {std::string(folder_path_limit + 1, 'A')}),
         FolderTableCheck::bad_folder},
        {"an index past the folders", table_of({2}, {"DATA"}), FolderTableCheck::bad_index},
        {"an index with the flag past them", table_of({u16(2 | folder_table_executable)}, {"A"}),
         FolderTableCheck::bad_index},
        {"a later version", table_of({1}, {"DATA"}, 3), FolderTableCheck::version},
        {"version 0", table_of({1}, {"DATA"}, 0), FolderTableCheck::version},
        {"a wrong magic", bad_magic, FolderTableCheck::damaged},
        {"a path without its NUL", not_ended, FolderTableCheck::damaged},
        {"bytes behind the paths", trailing, FolderTableCheck::damaged},
        {"more folders than paths", more_folders, FolderTableCheck::damaged},
        {"a count past the bytes", huge_count, FolderTableCheck::damaged},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.bytes), c.expected) << c.what;
    // A path of exactly the limit is one the installer takes.
    std::string at_limit = "ABC";
    for (int level = 0; level < 12; ++level) at_limit += "\\ABCDEFGH";
    ASSERT_EQ(at_limit.size(), folder_path_limit);
    EXPECT_EQ(check(table_of({1}, {at_limit})), FolderTableCheck::ok);
    EXPECT_EQ(check(table_of({1}, {at_limit + "X"})), FolderTableCheck::bad_folder);
    EXPECT_EQ(check(table_of({1}, {"A" + at_limit})), FolderTableCheck::bad_folder); // levels 8.3
    // Cut short anywhere, a table is never taken.
    for (std::size_t length = 0; length < good.size(); ++length) {
        std::vector<u8> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        EXPECT_NE(check(cut), FolderTableCheck::ok) << length;
    }
}

// A record one bit from the table's name (its NUL among its bits) is damage; the name itself,
// or two bits off, is not.
TEST(FolderTable, NamesNearTheTablesName) {
    const std::pair<std::string, bool> cases[] = {
        {"$$$V_EXT.$$$", false},    {"$$$V_eXT.$$$", true}, {"$$$V_EXT.$$%", true},
        {"$$$V_EXT.$$$\x01", true}, {"$$$V_EXT.$$", false}, {"$$$V_eXT.$$%", false},
        {"README.TXT", false},
    };
    for (const auto& [name, near] : cases)
        EXPECT_EQ(near_folder_table_name(name.c_str()), near) << name;
}

TEST(FolderTable, DeviceNamesInAnyCaseAndWithAnyExtension) {
    // The part before the dot decides, and a port number is a single digit from 1 to 9: com9.x is
    // a device, COM0 and COM10 are not.
    const std::pair<std::string, bool> cases[] = {
        {"CON", true},    {"con", true},   {"Aux.Dat", true}, {"PRN.TXT", true},
        {"NUL", true},    {"COM1", true},  {"com9.x", true},  {"LPT3", true},
        {"CLOCK$", true}, {"COM0", false}, {"COM10", false},  {"CONFIG", false},
        {"CO", false},    {"LPT", false},  {"NULL", false},   {"DATA", false},
    };
    for (const auto& [name, device] : cases)
        EXPECT_EQ(dos_device_name(name.data(), u32(name.size())), device) << name;
}

TEST(FolderTable, ThePackingToolsTableReadsBackAsWritten) {
    std::vector<pack::EntryRecord> entries(4);
    entries[0].name = "SETUP.EXE";
    entries[0].executable = true;
    entries[1].name = "L1.DAT";
    entries[1].folder = "DATA\\LEVELS";
    entries[2].name = "BOOM.WAV";
    entries[2].folder = "SOUND";
    entries[3].name = "RUN.SH";
    entries[3].folder = "data\\levels"; // the same folder, as DOS compares names
    entries[3].executable = true;
    std::vector<std::string> folders = pack::folders_of(entries, {"SAVES", "DATA"});
    // DATA is listed ahead of DATA\LEVELS though no entry lies directly in it, since a parent must
    // come before its child. The spelling data\levels adds nothing, nor does the DATA given as an
    // extra folder; SAVES, which holds no entry, comes last.
    EXPECT_EQ(folders, (std::vector<std::string>{"DATA", "DATA\\LEVELS", "SOUND", "SAVES"}));
    pack::Bytes table = pack::folder_table_bytes(entries, folders);
    EXPECT_EQ(check(table), FolderTableCheck::ok);
    std::vector<pack::EntryRecord> read(4);
    // Just the names are copied, so the folders and flags compared below have to come from the
    // table.
    for (std::size_t i = 0; i < 4; ++i) read[i].name = entries[i].name;
    EXPECT_EQ(pack::apply_folder_table(table, read), folders);
    for (std::size_t i = 0; i < 4; ++i) {
        // The list keeps one spelling for the folder that L1.DAT and RUN.SH share, hence the
        // comparison in upper case.
        EXPECT_EQ(pack::dos_upper(read[i].folder), pack::dos_upper(entries[i].folder)) << i;
        EXPECT_EQ(read[i].executable, entries[i].executable) << i;
    }
    // A table that describes another number of records is not this payload's.
    read.pop_back();
    EXPECT_THROW(pack::apply_folder_table(table, read), std::runtime_error);
}

TEST(FolderTable, AFlatPayloadGetsNoTable) {
    std::vector<pack::EntryRecord> entries(2);
    entries[0].name = "A.TXT";
    entries[1].name = "B.TXT";
    // With nothing for a table to say, no entry is added and the payload stays the same byte for
    // byte.
    std::vector<pack::EntryRecord> kept = pack::with_folder_table(entries, {});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(pack::payload_bytes({}, kept), pack::payload_bytes({}, entries));
    // A program alone, a folder alone or an empty folder alone needs one.
    entries[1].executable = true;
    // The table travels as an entry of its own, put ahead of the files.
    EXPECT_EQ(pack::with_folder_table(entries, {}).front().name, folder_table_name);
    entries[1].executable = false;
    EXPECT_EQ(pack::with_folder_table(entries, {"EMPTY"}).front().name, folder_table_name);
    entries[0].folder = "DOCS";
    EXPECT_EQ(pack::with_folder_table(entries, {}).size(), 3u);
}

// Sections behind the paths, laid out by hand: tag, 32-bit length, bytes.
std::vector<u8> with_sections(std::vector<u8> table,
                              const std::vector<std::pair<std::string, std::string>>& sections) {
    table[4] = u8(folder_table_sections_version);
    for (const auto& [tag, body] : sections) {
        table.insert(table.end(), tag.begin(), tag.end());
        for (u32 shift = 0; shift < 32; shift += 8) table.push_back(u8(body.size() >> shift));
        table.insert(table.end(), body.begin(), body.end());
    }
    return table;
}

TEST(FolderTableSections, OnesThisReaderNeedNotKnowArePassedOverAndFound) {
    std::vector<u8> bytes =
        with_sections(table_of({1}, {"DATA"}), {{"note", "hello"}, {"zz01", ""}});
    FolderTable table{};
    ASSERT_EQ(folder_table_open(bytes.data(), u32(bytes.size()), &table), FolderTableCheck::ok);
    EXPECT_STREQ(folder_table_record_folder(table, 0), "DATA");
    const u8* body = nullptr;
    u32 length = 0;
    ASSERT_TRUE(folder_table_section(table, "note", &body, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), length), "hello");
    ASSERT_TRUE(folder_table_section(table, "zz01", &body, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(folder_table_section(table, "NOTE", &body, &length));
    // A table of the first version has no sections, and no bytes behind its paths.
    std::vector<u8> first = table_of({1}, {"DATA"});
    ASSERT_EQ(folder_table_open(first.data(), u32(first.size()), &table), FolderTableCheck::ok);
    EXPECT_FALSE(folder_table_section(table, "note", &body, &length));
}

TEST(FolderTableSections, BadSectionsRefuseTheTable) {
    const std::vector<u8> base = table_of({1}, {"DATA"});
    std::vector<u8> cut = with_sections(base, {{"note", "hello"}});
    cut.pop_back();
    std::vector<u8> header_cut = with_sections(base, {});
    header_cut.insert(header_cut.end(), {'n', 'o', 't', 'e', 0, 0});
    std::vector<u8> huge = with_sections(base, {{"note", "x"}});
    huge[huge.size() - 2] = 0xFF; // a length's top byte: far past the table
    std::vector<std::pair<std::string, std::string>> many;
    for (u32 i = 0; i <= folder_table_max_sections; ++i)
        many.push_back({"n" + std::to_string(100 + i), ""});
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        FolderTableCheck expected;
    };
    const Case cases[] = {
        {"an essential section this reader does not know", with_sections(base, {{"Zork", "1"}}),
         FolderTableCheck::version},
        {"one whose tag begins with A", with_sections(base, {{"Abcd", "1"}}),
         FolderTableCheck::version},
        {"a tag twice", with_sections(base, {{"note", "a"}, {"note", "b"}}),
         FolderTableCheck::damaged},
        {"a tag of other characters", with_sections(base, {{"no.e", ""}}),
         FolderTableCheck::damaged},
        {"a section cut short", cut, FolderTableCheck::damaged},
        {"a section header cut short", header_cut, FolderTableCheck::damaged},
        {"a length past the table", huge, FolderTableCheck::damaged},
        {"more sections than any table holds", with_sections(base, many),
         FolderTableCheck::damaged},
        {"a version 1 table with bytes behind it",
         [&] {
             std::vector<u8> bytes = with_sections(base, {{"note", ""}});
             bytes[4] = 1;
             return bytes;
         }(),
         FolderTableCheck::damaged},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.bytes), c.expected) << c.what;
}

TEST(FolderTableSections, ThePackingToolWritesThemOnlyWhereAsked) {
    std::vector<pack::EntryRecord> entries(2);
    entries[0].name = "A.TXT";
    entries[1].name = "B.TXT";
    entries[1].folder = "DOCS";
    const std::vector<std::string> folders = pack::folders_of(entries, {});
    // Without sections the table stays the first version's, byte for byte.
    pack::Bytes plain = pack::folder_table_bytes(entries, folders);
    EXPECT_EQ(plain, pack::Bytes(table_of({0, 1}, {"DOCS"})));
    const pack::TableSections sections = {{"note", {'h', 'i'}}, {"zz01", {}}};
    pack::Bytes table = pack::folder_table_bytes(entries, folders, sections);
    EXPECT_EQ(table, pack::Bytes(with_sections(table_of({0, 1}, {"DOCS"}),
                                               {{"note", "hi"}, {"zz01", ""}})));
    std::vector<pack::EntryRecord> read(2);
    pack::TableSections read_sections;
    EXPECT_EQ(pack::apply_folder_table(table, read, &read_sections), folders);
    EXPECT_EQ(read_sections, sections);
    EXPECT_EQ(read[1].folder, "DOCS");
    // A flat payload with a section needs the table for it.
    entries[1].folder.clear();
    EXPECT_EQ(pack::with_folder_table(entries, {}, sections).front().name, folder_table_name);
}

} // namespace
