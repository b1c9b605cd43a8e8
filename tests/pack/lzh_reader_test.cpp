// The LZH reader on headers of every level at the sizes the format allows, lhasa as the oracle:
// what lhasa reads, the reader and `vantrel import` read with the same members and bytes; where
// lhasa stops, they refuse with a message that names the member.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/literal_stream.h"
#include "pack/lzh_reader.h"
#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using pack::Bytes;

// Archives with headers written by hand. Every member is stored (-lh0-), so its data are its
// bytes. An extended header is given as its type and data; the writer chains their sizes: the
// base header's last field is the first link's size, and each link is its type, its data and
// the size of the next one (0 after the last).
struct Extended {
    std::uint8_t type;
    std::string data;
};

constexpr std::uint8_t name_header = 0x01, directory_header = 0x02, comment_header = 0x3F,
                       unknown_header = 0x7E;
constexpr std::uint32_t dos_stamp = 44u << 25 | 6 << 21 | 15 << 16 | 12 << 11; // 2024-06-15
constexpr std::uint32_t unix_stamp = 1718452800;
constexpr std::size_t one_mib = std::size_t(1) << 20;

void put(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}
void put(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::uint16_t crc_of(const std::string& text) {
    return compress::crc16(Bytes(text.begin(), text.end()));
}

std::size_t link_size(const Extended& link, int width) {
    return 1 + link.data.size() + std::size_t(width);
}

// The links behind the base header, and the first one's size for its last field.
Bytes chain(const std::vector<Extended>& links, int width) {
    Bytes out;
    for (std::size_t i = 0; i < links.size(); ++i) {
        out.push_back(links[i].type);
        put(out, links[i].data);
        put(out, i + 1 < links.size() ? link_size(links[i + 1], width) : 0, width);
    }
    return out;
}
std::size_t first_size(const std::vector<Extended>& links, int width) {
    return links.empty() ? 0 : link_size(links[0], width);
}

// The fields every level begins with at offset 2: method, sizes, time stamp, attribute, level.
void put_common(Bytes& out, std::size_t compressed, std::size_t original, std::uint32_t stamp,
                int level) {
    put(out, "-lh0-");
    put(out, compressed, 4);
    put(out, original, 4);
    put(out, stamp, 4);
    out.push_back(0x20);
    out.push_back(std::uint8_t(level));
}

// Levels 0 and 1 count the base header from offset 2 in one byte and sum it in the next.
Bytes with_size_and_checksum(const Bytes& body) {
    unsigned sum = 0;
    for (std::uint8_t byte : body) sum += byte;
    Bytes out = {std::uint8_t(body.size()), std::uint8_t(sum)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes level0(const std::string& name, const std::string& content) {
    Bytes body;
    put_common(body, content.size(), content.size(), dos_stamp, 0);
    body.push_back(std::uint8_t(name.size()));
    put(body, name);
    put(body, crc_of(content), 2);
    Bytes out = with_size_and_checksum(body);
    put(out, content);
    return out;
}

// A level-1 member's compressed size counts its extended headers; `size_error` makes it say
// less than they take.
Bytes level1(const std::string& name, const std::string& content,
             const std::vector<Extended>& links, long size_error = 0) {
    Bytes extended = chain(links, 2);
    Bytes body;
    put_common(body, std::size_t(long(content.size() + extended.size()) + size_error),
               content.size(), dos_stamp, 1);
    body.push_back(std::uint8_t(name.size()));
    put(body, name);
    put(body, crc_of(content), 2);
    body.push_back('U');
    put(body, first_size(links, 2), 2);
    Bytes out = with_size_and_checksum(body);
    out.insert(out.end(), extended.begin(), extended.end());
    put(out, content);
    return out;
}

struct Level23 {
    char os = 'U';
    long size_error = 0; // added to the header's declared size; then it carries no CRC
    bool pad = true;     // pad a level-2 size whose low byte is 0, as LHA's writers do
};

// Levels 2 and 3: the whole header's size in the base header (level 2 at offset 0 in 16 bits,
// level 3 at offset 24 in 32), the header's own CRC-16 in a first extended header of type 0.
Bytes level23(int level, const std::string& content, std::vector<Extended> links,
              const Level23& options = {}) {
    const int width = level == 2 ? 2 : 4;
    const bool crc = options.size_error == 0;
    if (crc) links.insert(links.begin(), Extended{0x00, std::string(2, '\0')});
    Bytes header;
    put(header, level == 2 ? 0 : 4, 2);
    put_common(header, content.size(), content.size(), unix_stamp, level);
    put(header, crc_of(content), 2);
    header.push_back(std::uint8_t(options.os));
    if (level == 3) put(header, 0, 4); // the size, below
    put(header, first_size(links, width), width);
    Bytes extended = chain(links, width);
    header.insert(header.end(), extended.begin(), extended.end());
    if (level == 2 && options.pad && (header.size() & 0xFF) == 0) header.push_back(0);
    const std::uint64_t declared = std::uint64_t(long(header.size()) + options.size_error);
    for (int i = 0; i < width; ++i)
        header[std::size_t(level == 2 ? i : 24 + i)] = std::uint8_t(declared >> (8 * i));
    if (crc) {
        const std::size_t crc_at = (level == 2 ? 26 : 32) + 1;
        std::uint16_t value = compress::crc16(header);
        header[crc_at] = std::uint8_t(value);
        header[crc_at + 1] = std::uint8_t(value >> 8);
    }
    put(header, content);
    return header;
}

Bytes archive_of(const std::vector<Bytes>& members) {
    Bytes out;
    for (const Bytes& member : members) out.insert(out.end(), member.begin(), member.end());
    out.push_back(0); // the end mark
    return out;
}

// `count` levels DIR00000, DIR00001, ... joined by `separator`, with one after the last.
std::string folders(int count, char separator) {
    std::string path;
    for (int i = 0; i < count; ++i) {
        std::string level = std::to_string(100000 + i);
        path += "DIR" + level.substr(1) + separator;
    }
    return path;
}

// Each archive holds the member under test, BIG.TXT, and a small one beside it.
const std::string big_text = std::string(2000, 'b') + "\n";
const std::string small_text = "a small file\n";
const Bytes small_member = level23(2, small_text, {{name_header, "SMALL.TXT"}});

struct HeaderCase {
    std::string what;
    Bytes archive;
    // Path ('/' between levels) and bytes of each member lhasa extracts, in archive order.
    std::vector<std::pair<std::string, std::string>> members;
    // Our message where lhasa reads no further; empty when the whole archive is read.
    std::string refusal;
    bool flatten = false; // a path longer than an installer's folder: imported flat
};

void PrintTo(const HeaderCase& header, std::ostream* out) {
    *out << header.what;
}

std::vector<HeaderCase> header_cases() {
    std::vector<HeaderCase> cases;
    auto readable = [&](std::string what, Bytes archive, std::string path, bool flatten = false) {
        cases.push_back({std::move(what),
                         std::move(archive),
                         {{std::move(path), big_text}, {"SMALL.TXT", small_text}},
                         "",
                         flatten});
    };
    auto refused = [&](std::string what, Bytes archive, std::string refusal) {
        cases.push_back(
            {std::move(what), std::move(archive), {{"SMALL.TXT", small_text}}, std::move(refusal)});
    };

    // Levels 0 and 1 count their base header in one byte: at most 257 bytes, 233 of them a
    // level-0 name, 230 a level-1 name.
    readable("a level-0 header of 257 bytes, its path in its name",
             archive_of({level0(folders(25, '\\') + "BIG0.TXT", big_text), small_member}),
             folders(25, '/') + "BIG0.TXT", true);
    readable("a level-1 base header of 257 bytes",
             archive_of({level1(folders(25, '\\') + "B.TXT", big_text, {{comment_header, "c"}}),
                         small_member}),
             folders(25, '/') + "B.TXT", true);

    // A level-1 header's extended headers have 16-bit sizes each, but their chain has no
    // bound but the member's compressed size, which counts them.
    readable("a level-1 header whose extended headers sum past 64 KiB",
             archive_of({level1("", big_text,
                                {{name_header, "BIG.TXT"},
                                 {comment_header, std::string(30000, 'c')},
                                 {comment_header, std::string(30000, 'c')},
                                 {comment_header, std::string(30000, 'c')}}),
                         small_member}),
             "BIG.TXT");
    readable("a level-1 header with 20,000 extended headers",
             archive_of(
                 {level1("BIG.TXT", big_text, std::vector<Extended>(20000, {unknown_header, "x"})),
                  small_member}),
             "BIG.TXT");
    refused("a level-1 header whose extended headers pass its compressed size",
            archive_of({small_member,
                        level1("BIG.TXT", big_text, {{comment_header, std::string(300, 'c')}},
                               -long(big_text.size()) - 10)}),
            "the extended headers of BIG.TXT run past the member's compressed size");

    // Level 2 counts the whole header in 16 bits.
    const std::size_t fixed2 = 26 + 5 + (1 + 7 + 2); // base, CRC header, name header
    readable("a level-2 header of 65,535 bytes with a long comment",
             archive_of({level23(2, big_text,
                                 {{name_header, "BIG.TXT"},
                                  {comment_header, std::string(65535 - fixed2 - 3, 'c')}}),
                         small_member}),
             "BIG.TXT");
    std::vector<Extended> many = {{name_header, "BIG.TXT"}};
    many.resize(1 + (65535 - fixed2) / 4, {unknown_header, "x"});
    readable("a level-2 header near 64 KiB of 16,000 unknown extended headers",
             archive_of({level23(2, big_text, many), small_member}), "BIG.TXT");
    // 512 bytes without the pad byte: the header begins with a 0, as the end mark does.
    readable("a level-2 header of 512 bytes, its first byte 0",
             archive_of({level23(2, big_text,
                                 {{name_header, "BIG.TXT"},
                                  {comment_header, std::string(512 - fixed2 - 3, 'c')}},
                                 {.pad = false}),
                         small_member}),
             "BIG.TXT");
    readable(
        "a level-2 header with a path of 12 levels in its directory header",
        archive_of({level23(2, big_text,
                            {{directory_header, folders(12, '\xFF')}, {name_header, "BIG.TXT"}}),
                    small_member}),
        folders(12, '/') + "BIG.TXT");
    readable(
        "a level-2 header with a path of 1,000 bytes in its directory header",
        archive_of({level23(2, big_text,
                            {{directory_header, folders(111, '\xFF')}, {name_header, "BIG.TXT"}}),
                    small_member}),
        folders(111, '/') + "BIG.TXT", true);
    readable("a level-2 header with two directory headers: the last one counts",
             archive_of({level23(2, big_text,
                                 {{directory_header, "ONE\xFF"},
                                  {directory_header, "TWO"},
                                  {name_header, "BIG.TXT"}}),
                         small_member}),
             "TWO/BIG.TXT");
    // The OS-9/68K port declares its level-2 headers 2 bytes short; only its.
    readable(
        "a level-2 header of OS-9/68K, declared 2 bytes short",
        archive_of({level23(2, big_text, {{name_header, "BIG.TXT"}}, {.os = 'K', .size_error = -2}),
                    small_member}),
        "BIG.TXT");
    refused("a level-2 header of Unix, declared 2 bytes short",
            archive_of({small_member,
                        level23(2, big_text, {{name_header, "BIG.TXT"}}, {.size_error = -2})}),
            "the extended headers of BIG.TXT run past the header's size of 34 bytes");
    refused("a level-2 header of OS-9/68K, declared 3 bytes short",
            archive_of({small_member, level23(2, big_text, {{name_header, "BIG.TXT"}},
                                              {.os = 'K', .size_error = -3})}),
            "the extended headers of BIG.TXT run past the header's size of 33 bytes");

    // Level 3 counts in 32 bits; lhasa reads a header of up to 1 MiB.
    const std::size_t fixed3 = 32 + 7 + (1 + 7 + 4);
    readable("a level-3 header of 1 MiB with one large comment",
             archive_of({level23(3, big_text,
                                 {{name_header, "BIG.TXT"},
                                  {comment_header, std::string(one_mib - fixed3 - 5, 'c')}}),
                         small_member}),
             "BIG.TXT");
    std::vector<Extended> many3 = {{name_header, "BIG.TXT"}};
    many3.resize(1 + (one_mib - fixed3) / 6, {unknown_header, "x"});
    readable("a level-3 header near 1 MiB of 174,000 unknown extended headers",
             archive_of({level23(3, big_text, many3), small_member}), "BIG.TXT");
    refused("a level-3 header of 1 MiB and 1 byte",
            archive_of({small_member,
                        level23(3, big_text,
                                {{name_header, "BIG.TXT"},
                                 {comment_header, std::string(one_mib - fixed3 - 4, 'c')}})}),
            "the header of BIG.TXT is 1048577 bytes; LHA tools read level-3 headers of at most "
            "1 MiB");
    refused("a level-3 header declared 2 bytes short",
            archive_of({small_member,
                        level23(3, big_text, {{name_header, "BIG.TXT"}}, {.size_error = -2})}),
            "the extended headers of BIG.TXT run past the header's size of 42 bytes");
    return cases;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Every file under `root`, by its path from there in lower case (lhasa lowers the names of
// some systems, the packing tool's extract writes lower case), with its bytes.
std::map<std::string, std::string> files_under(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        Bytes bytes = read_file(entry.path().string());
        files[lower(std::filesystem::relative(entry.path(), root).string())] =
            std::string(bytes.begin(), bytes.end());
    }
    return files;
}

bool lhasa_runs() {
    static const bool runs = std::system("command -v lhasa >/dev/null 2>&1") == 0;
    return runs;
}

class LzhHeaders : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "stub", stand_in_stub());
        write_file(dir / "texts.toml", std::string("title = \"Headers\"\n"));
    }
    ProgramRun vantrel(std::vector<std::string> arguments) {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.working_directory = dir.path();
        return run_program(VANTREL_TOOL, options);
    }
    // A directory made anew.
    std::string fresh(const std::string& name) {
        std::filesystem::remove_all(dir / name);
        make_dirs(dir / name);
        return dir / name;
    }
    TempDir dir;
};

class LzhHeaderSizes : public LzhHeaders, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(LzhHeaderSizes, ReadAndImportedAsLhasaReadsThem) {
    const HeaderCase& c = GetParam();
    const std::string archive = dir / "headers.lzh";
    write_file(archive, c.archive);
    std::map<std::string, std::string> expected;
    for (const auto& [path, bytes] : c.members) expected[lower(path)] = bytes;

    if (lhasa_runs()) {
        // lhasa ends where it cannot read a header, and says nothing: only what it wrote tells
        // where it stopped.
        const std::string out = fresh("lhasa");
        [[maybe_unused]] int status = std::system(
            ("cd '" + out + "' && lhasa xqf '" + archive + "' >/dev/null 2>&1").c_str());
        EXPECT_EQ(files_under(out), expected) << "lhasa";
    } else {
        std::fprintf(stderr, "lhasa is not installed: checked without the oracle\n");
    }

    pack::LzhArchive listing = pack::read_lzh(c.archive);
    EXPECT_EQ(listing.error, c.refusal);
    ASSERT_EQ(listing.members.size(), c.members.size());
    for (std::size_t i = 0; i < c.members.size(); ++i) {
        const pack::LzhMember& member = listing.members[i];
        std::string path = member.name;
        std::replace(path.begin(), path.end(), '\xFF', '/');
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(path, c.members[i].first);
        EXPECT_EQ(member.method, "-lh0-");
        ASSERT_EQ(member.compressed_size, c.members[i].second.size());
        auto data = c.archive.begin() + std::ptrdiff_t(member.data_offset);
        EXPECT_EQ(std::string(data, data + member.compressed_size), c.members[i].second);
    }

    std::vector<std::string> import = {"import",      archive,      "-o",
                                       dir / "setup", "--manifest", dir / "texts.toml",
                                       "--stub",      dir / "stub"};
    if (c.flatten) import.push_back("--flatten");
    ProgramRun imported = vantrel(import);
    if (!c.refusal.empty()) {
        EXPECT_EQ(imported.exit_status, 1);
        EXPECT_EQ(imported.err, "vantrel: " + archive + ": " + c.refusal + "\n");
        EXPECT_FALSE(file_exists(dir / "setup"));
        return;
    }
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    const std::string out = fresh("out");
    ASSERT_EQ(vantrel({"extract", dir / "setup", "-d", out}).exit_status, 0);
    std::map<std::string, std::string> installed = expected;
    if (c.flatten) {
        installed.clear();
        for (const auto& [path, bytes] : expected)
            installed[path.substr(path.rfind('/') + 1)] = bytes;
    }
    EXPECT_EQ(files_under(out), installed);
}

// A case's test name: its description with every run of other characters as one '_'.
std::string test_name_of(const ::testing::TestParamInfo<HeaderCase>& header) {
    std::string name;
    for (char c : header.param.what)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Levels, LzhHeaderSizes, ::testing::ValuesIn(header_cases()), test_name_of);

// A header past the archive's end, or a chain that leaves it, is refused by the member's name
// (or its place, before a name is read), an overlong name shown by its beginning, and an escape
// in a name never reaches the terminal.
TEST(LzhReader, HeadersCutShortAreRefusedByName) {
    Bytes chained = level23(2, big_text, {{name_header, "BIG.TXT"}, {comment_header, "c"}});
    Bytes cut_chain = level1("BIG.TXT", "", {{comment_header, std::string(100, 'c')}});
    cut_chain.resize(cut_chain.size() - 50);
    Bytes escape = level0("\x1b[2JBIG.TXT", big_text);
    escape.resize(escape.size() - 10);
    Bytes deep =
        level23(2, big_text, {{directory_header, folders(200, '\xFF')}, {name_header, "BIG.TXT"}});
    deep.resize(deep.size() - 10);
    Bytes level4 = chained;
    level4[20] = 4;
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes(chained.begin(), chained.begin() + 20), "the header of member 2 is cut short"},
        {Bytes(chained.begin(), chained.begin() + 40), "the header of member 2 is cut short"},
        {Bytes(chained.begin(), chained.end() - 10), "the data of BIG.TXT is cut short"},
        {cut_chain, "the extended headers of BIG.TXT run outside the archive"},
        {escape, "the data of \xE2\x86\x90[2JBIG.TXT is cut short"},
        {deep, "the data of " + folders(200, '/').substr(0, 120) + "... is cut short"},
        {level4, "the header of member 2 has the unknown level 4"},
    };
    for (const auto& [archive, message] : cases) {
        Bytes both = small_member;
        both.insert(both.end(), archive.begin(), archive.end());
        pack::LzhArchive listing = pack::read_lzh(both);
        EXPECT_EQ(listing.error, message);
        EXPECT_EQ(listing.members.size(), 1u) << message;
    }
}

// Members whose names leave no file's name ("" and "."), and a file and a folder of one name,
// which an installer could not both make: refused by name, and nothing written.
TEST_F(LzhHeaders, MembersWithoutANameOrOfAFoldersNameAreRefused) {
    const std::pair<Bytes, std::string> cases[] = {
        {archive_of({level0("", small_text), small_member}), "\"\" names no file"},
        {archive_of({level0(".", small_text), small_member}), "\".\" names no file"},
        {archive_of({level0("DATA", small_text), level0("data\\x.txt", small_text)}),
         "\"DATA\" is both a file and a folder; an installation can hold only one of them"},
        {archive_of(
             {level0("SUB\\DATA", small_text), level0("SUB\\DATA\\DEEP\\X.TXT", small_text)}),
         "\"SUB\\DATA\" is both a file and a folder; an installation can hold only one of them"},
    };
    for (const auto& [archive, message] : cases) {
        write_file(dir / "named.lzh", archive);
        ProgramRun imported = vantrel({"import", dir / "named.lzh", "-o", dir / "setup",
                                       "--manifest", dir / "texts.toml", "--stub", dir / "stub"});
        EXPECT_EQ(imported.exit_status, 1) << message;
        EXPECT_NE(imported.err.find(message), std::string::npos) << imported.err;
        EXPECT_FALSE(file_exists(dir / "setup")) << message;
    }
}

} // namespace
