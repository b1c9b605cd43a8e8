// The DOS installer against the POSIX one: each scenario runs the same installer file once in
// DOSBox (the real DOS program, keys redirected from a file) and once through the POSIX platform,
// and both must end alike: the same exit status, the same files with the same contents and
// dates, the same final screen cell for cell, the same current directory.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/installer_run.h"
#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/folders.h"
#include "payload/folder_table.h"
#include "platform/posix/host.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct StoredDate {
    std::uint16_t date = 0, time = 0;
    bool operator==(const StoredDate&) const = default;
};

// How a run ended, in terms both platforms can report.
struct RunResult {
    int status = -1;
    std::string screen; // 4000 bytes of cells
    int video_mode = -1;
    std::string current_directory;            // "c:\vantrel", lower case
    std::map<std::string, std::string> files; // "vantrel/readme.txt" -> contents
    std::map<std::string, StoredDate> dates;  // the dates the run set, by the same names
    std::string out;                          // standard output, when it went to a file
};

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        pack::Bytes bytes = read_file(entry.path());
        files[lower(fs::relative(entry.path(), root).string())] =
            std::string(bytes.begin(), bytes.end());
    }
    return files;
}

// "c:\vantrel\readme.txt" -> "vantrel/readme.txt"
std::string drive_relative(std::string dos_path) {
    dos_path = lower(dos_path);
    if (dos_path.rfind("c:\\", 0) == 0) dos_path = dos_path.substr(3);
    std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
    return dos_path;
}

std::string text_of(const std::string& path) {
    pack::Bytes bytes = read_file(path);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

struct Scenario {
    std::string name;
    std::uint16_t overwrite_mode;
    std::vector<std::pair<std::string, std::string>> existing; // files on C: before the run
    std::string keys;
    int expected_status;
    // A byte flipped in the middle of this file's stream, or the payload cut there.
    int damaged_file = -1;
    bool cut = false;
    // Where the files go: the default directory unless the keys edit it.
    std::string directory = "apps/demo";
    // Drive C: with 1 MB free, against a payload that declares 256 MB.
    bool small_disk = false;
    // A monochrome adapter: video mode 7, text at B000h.
    bool monochrome = false;
    // All but 80 KiB of conventional memory taken before the run (DOS only).
    bool little_memory = false;
    // The files in folders (the read-me in DOCS, the data two levels down), a program, and an
    // empty folder: the payload carries its folder table.
    bool folders = false;
    // A licence the payload carries, to be accepted before the prompt.
    bool licence = false;
};

// With `arguments`, the installer's standard output goes to a file instead of the screen.
// Without `must_finish`, a run that never gets back to DOS (a program cut inside its image) is
// no failure: what it left on drive C: is still returned.
RunResult run_in_dosbox(const pack::Bytes& installer_file, const std::string& keys,
                        const std::string& drive_c, const Scenario& scenario,
                        const std::string& arguments = "", bool must_finish = true) {
    TempDir tools; // drive D: the installer, its keys, and what the run leaves behind
    write_file(tools / "SETUP.EXE", installer_file);
    write_file(tools / "KEYS.TXT", keys);
    fs::copy_file(DOS_SCREEN_DUMP, tools / "SCRDUMP.COM");
    fs::copy_file(DOS_DATE_LOG, tools / "DATELOG.COM");
    fs::copy_file(DOS_EAT_MEMORY, tools / "EATMEM.COM");
    // IF ERRORLEVEL n holds for n and above, so the statuses are tried from the highest.
    write_file(
        tools / "dosbox.conf",
        "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\nmachine=" +
            std::string(scenario.monochrome ? "hercules" : "svga_s3") +
            "\n[cpu]\ncore=normal\ncycles=max\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n@echo off\n"
            "mount c \"" +
            drive_c + "\"" + (scenario.small_disk ? " -freesize 1" : "") + "\nmount d \"" +
            tools.path() +
            "\"\nc:\n"
            "D:\\DATELOG.COM\n" +
            (scenario.little_memory ? "D:\\EATMEM.COM\n" : "") + "D:\\SETUP.EXE" + arguments +
            " < D:\\KEYS.TXT" + (arguments.empty() ? "" : " > D:\\OUT.TXT") +
            "\n"
            "if errorlevel 5 goto other\nif errorlevel 4 goto s4\nif errorlevel 3 goto s3\n"
            "if errorlevel 2 goto s2\n"
            "if errorlevel 1 goto s1\necho 0 > D:\\STATUS.TXT\ngoto dump\n"
            ":s4\necho 4 > D:\\STATUS.TXT\ngoto dump\n"
            ":s3\necho 3 > D:\\STATUS.TXT\ngoto dump\n:s2\necho 2 > D:\\STATUS.TXT\ngoto dump\n"
            ":s1\necho 1 > D:\\STATUS.TXT\ngoto dump\n:other\necho 99 > D:\\STATUS.TXT\n"
            ":dump\ncd > D:\\CWD.TXT\nD:\\SCRDUMP.COM\nexit\n");
    ProgramOptions options;
    options.arguments = {must_finish ? "60" : "10", "dosbox", "-conf", tools / "dosbox.conf",
                         "-exit"};
    options.environment = {"HOME=" + tools.path(), "SDL_VIDEODRIVER=dummy",
                           "SDL_AUDIODRIVER=dummy"};
    ProgramRun run = run_program("/usr/bin/timeout", options);
    RunResult result;
    if (!must_finish) {
        result.files = files_below(drive_c);
        return result;
    }
    EXPECT_EQ(run.exit_status, 0) << "DOSBox did not finish:\n" << run.out << run.err;

    if (!file_exists(tools / "STATUS.TXT") || !file_exists(tools / "SCREEN.BIN")) {
        ADD_FAILURE() << "the DOS run left no status or screen:\n" << run.out << run.err;
        return result;
    }
    result.status = std::stoi(text_of(tools / "STATUS.TXT"));
    pack::Bytes screen = read_file(tools / "SCREEN.BIN");
    if (screen.size() == 4001) result.video_mode = screen[4000];
    result.screen.assign(screen.begin(),
                         screen.begin() + std::min<std::size_t>(screen.size(), 4000));
    result.current_directory = lower(text_of(tools / "CWD.TXT"));
    if (!arguments.empty() && file_exists(tools / "OUT.TXT")) {
        pack::Bytes out = read_file(tools / "OUT.TXT");
        result.out.assign(out.begin(), out.end());
    }
    result.files = files_below(drive_c);
    // "c:\vantrel\readme.txt 5000 1CCF": path, time, date
    std::string log = text_of(tools / "DATES.TXT") + "\n";
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        std::string line = log.substr(at, end - at);
        at = end + 1;
        char path[128];
        unsigned time, date;
        if (std::sscanf(line.c_str(), "%127s %x %x", path, &time, &date) == 3)
            result.dates[drive_relative(path)] = {std::uint16_t(date), std::uint16_t(time)};
    }
    return result;
}

RunResult run_on_posix(const pack::Bytes& installer_file, const std::string& keys,
                       const std::string& drive_c, const std::map<std::string, StoredDate>& stored,
                       const Scenario& scenario) {
    TempDir setup_dir;
    std::string path = setup_dir / "setup.exe";
    write_file(path, installer_file);
    platform_reset_for_tests();
    EXPECT_TRUE(drive_map('C', drive_c.c_str()));
    disk_free_for_tests(scenario.small_disk ? 1 << 20 : -1);
    if (scenario.monochrome) display_reset(7);
    installer = InstallerRun{};
    keys_use_script(reinterpret_cast<const u8*>(keys.data()), u32(keys.size()));
    char* argv[] = {path.data(), nullptr};
    RunResult result;
    result.status = run_installer(1, argv);
    if (installer.payload.file > 0) file_close(installer.payload.file);
    result.screen.assign(reinterpret_cast<const char*>(display_cells()), 4000);
    result.video_mode = display().mode;
    result.current_directory = std::string(1, char('a' + current_drive())) + ":\\" +
                               drive_current_directory(char('A' + current_drive()));
    std::replace(result.current_directory.begin(), result.current_directory.end(), '/', '\\');
    result.current_directory = lower(result.current_directory);
    result.files = files_below(drive_c);
    // The host keeps a set date as the file's modification time; names keep the case they had.
    for (const auto& file : fs::recursive_directory_iterator(drive_c)) {
        std::string name = lower(fs::relative(file.path(), drive_c).string());
        auto date = stored.find(name);
        struct stat info {};
        if (date != stored.end() && stat(file.path().c_str(), &info) == 0 &&
            info.st_mtime == unix_time_of_dos(date->second.date, date->second.time))
            result.dates[name] = date->second;
    }
    return result;
}

pack::EntryRecord entry(const std::string& name, const pack::Bytes& bytes, std::uint16_t date,
                        std::uint16_t time, const std::string& description = "") {
    pack::EntryRecord e;
    e.name = name;
    e.description = description;
    e.stream = compress::encode_lh5(bytes);
    e.uncompressed_size = std::uint32_t(bytes.size());
    e.crc = compress::crc16(bytes);
    e.file_date = date;
    e.file_time = time;
    return e;
}

// Files the scenarios install into C:\APPS\DEMO, with the dates they carry.
struct PayloadFile {
    std::string name;
    pack::Bytes bytes;
    StoredDate date;
};

std::vector<PayloadFile> payload_files() {
    pack::Bytes binary(30000);
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = std::uint8_t((i * i) >> 3);
    return {
        {"README.TXT", sample_text(3000, 3), {0x1CCF, 0x5000}}, // 1994-06-15 10:00:00
        {"PROGRAM.EXE", binary, {0x2A21, 0x8C2F}},              // 2001-01-01 17:33:30
        {"DATA.DAT", sample_text(70000, 4), {0x5A21, 0x6000}},  // 2025-01-01 12:00:00
        {"EMPTY.TXT", {}, {0x1CCF, 0x0000}},
    };
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class DosInstaller : public ::testing::TestWithParam<Scenario> {};

TEST_P(DosInstaller, EndsAsThePosixInstallerDoes) {
    const Scenario& scenario = GetParam();
    pack::HeaderFields header = sample_header();
    header.intro_screen = sample_intro();
    header.default_dir = "\\APPS\\DEMO";
    header.readme_name = scenario.folders ? "DOCS\\README.TXT" : "README.TXT";
    header.overwrite_mode = scenario.overwrite_mode;
    std::vector<pack::EntryRecord> entries;
    std::map<std::string, StoredDate> stored;
    for (const PayloadFile& file : payload_files()) {
        entries.push_back(entry(file.name, file.bytes, file.date.date, file.date.time, "A file"));
        if (scenario.folders && file.name == "README.TXT") entries.back().folder = "DOCS";
        if (scenario.folders && file.name == "DATA.DAT") entries.back().folder = "DATA\\LEVELS";
        if (scenario.folders && file.name == "PROGRAM.EXE") entries.back().executable = true;
        std::string folder = lower(entries.back().folder);
        std::replace(folder.begin(), folder.end(), '\\', '/');
        stored[scenario.directory + "/" + (folder.empty() ? "" : folder + "/") + lower(file.name)] =
            file.date;
    }
    pack::TableSections sections;
    if (scenario.licence) {
        const std::string licence = std::string("README.TXT") + '\0' + "The terms.\r\nMore.\r\n";
        sections[section_licence] = pack::Bytes(licence.begin(), licence.end());
    }
    if (scenario.folders || !sections.empty())
        entries = pack::with_folder_table(entries,
                                          scenario.folders ? std::vector<std::string>{"SAVES"}
                                                           : std::vector<std::string>{},
                                          sections);
    if (scenario.small_disk) header.total_size = 256u << 20;
    pack::Bytes payload = pack::payload_bytes(header, entries);
    if (scenario.damaged_file >= 0) {
        const pack::Bytes& stream = entries[std::size_t(scenario.damaged_file)].stream;
        auto at = std::search(payload.begin(), payload.end(), stream.begin(), stream.end());
        ASSERT_NE(at, payload.end());
        std::size_t middle = std::size_t(at - payload.begin()) + stream.size() / 2;
        if (scenario.cut)
            payload.resize(middle);
        else
            payload[middle] ^= 0x55;
    }
    const pack::Bytes installer_file = pack::installer_bytes(read_file(VANTREL_DOS_SFX), payload);

    TempDir dos_drive, posix_drive;
    for (const auto& [name, contents] : scenario.existing) {
        for (const TempDir* drive : {&dos_drive, &posix_drive}) {
            make_dirs(fs::path(*drive / name).parent_path());
            write_file(*drive / name, contents);
            if (contents == "read-only") chmod((*drive / name).c_str(), 0444);
        }
    }
    RunResult dos = run_in_dosbox(installer_file, scenario.keys, dos_drive.path(), scenario);
    RunResult posix =
        run_on_posix(installer_file, scenario.keys, posix_drive.path(), stored, scenario);

    EXPECT_EQ(dos.status, scenario.expected_status);
    EXPECT_EQ(posix.status, scenario.expected_status);
    EXPECT_EQ(dos.files, posix.files);
    EXPECT_EQ(dos.dates, posix.dates);
    EXPECT_EQ(dos.current_directory, posix.current_directory);
    EXPECT_EQ(dos.video_mode, scenario.monochrome ? 7 : 3);
    EXPECT_EQ(posix.video_mode, dos.video_mode);
    ASSERT_EQ(dos.screen.size(), 4000u);
    for (int cell = 0; cell < 2000; ++cell) {
        ASSERT_EQ(dos.screen.substr(cell * 2, 2), posix.screen.substr(cell * 2, 2))
            << "cell " << cell % 80 << "," << cell / 80;
    }
    if (scenario.expected_status == 0 && scenario.existing.empty()) {
        EXPECT_EQ(dos.dates, stored);
    }
    // A destination refused or left leaves no folder made for it.
    if (scenario.expected_status == 2 && scenario.damaged_file < 0) {
        EXPECT_TRUE(fs::is_empty(dos_drive.path()));
        EXPECT_TRUE(fs::is_empty(posix_drive.path()));
    }
    if (scenario.folders) {
        // DOSBox keeps the case DOS gave, the POSIX layer makes lower case.
        for (const TempDir* drive : {&dos_drive, &posix_drive}) {
            bool found = false;
            for (const auto& item : fs::recursive_directory_iterator(drive->path()))
                found = found || (item.is_directory() &&
                                  lower(fs::relative(item.path(), drive->path()).string()) ==
                                      scenario.directory + "/saves");
            EXPECT_TRUE(found) << (drive == &dos_drive ? "DOS" : "POSIX");
        }
        EXPECT_TRUE(dos.files.count("apps/demo/data/levels/data.dat"));
        EXPECT_FALSE(dos.files.count("apps/demo/$$$v_ext.$$$"));
    }
}

// Keys: a key at the intro, Enter at the prompt, then the answers the run asks for, and Escape
// to leave the read-me.
const Scenario scenarios[] = {
    {"AllFiles", 0, {}, " \r\x1b", 0},
    // The keys end in the read-me, after every file: installed, so status 0.
    {"InputEndsInTheReadMe", 0, {}, " \r", 0},
    {"NeverOverwrites", 0, {{"apps/demo/DATA.DAT", "kept"}}, " \r\x1b", 0},
    {"AlwaysOverwrites", 1, {{"apps/demo/DATA.DAT", "replaced"}}, " \r\x1b", 0},
    // A read-only file is made writable and replaced.
    {"AlwaysOverReadOnly", 1, {{"apps/demo/DATA.DAT", "read-only"}}, " \r\x1b", 0},
    // Asked twice: No for the read-me, Yes for the data (lower case is raised).
    {"AskAnswered",
     2,
     {{"apps/demo/README.TXT", "mine"}, {"apps/demo/DATA.DAT", "old"}},
     " \rny\x1b",
     0},
    {"AskAlways",
     2,
     {{"apps/demo/README.TXT", "mine"}, {"apps/demo/DATA.DAT", "old"}},
     " \rA\x1b",
     0},
    // End, then a deeper directory typed on; PgDn pages the read-me.
    {"TypedDirectory",
     0,
     {},
     std::string(" \0\x4F\\SUB\r\0\x51\x1b", 11),
     0,
     -1,
     false,
     "apps/demo/sub"},
    // Paths as DOS reads them: no drive is the current one, no leading backslash is below its
    // current directory (the root here).
    {"RelativeDirectory", 0, {}, " GAMES\\X\r\x1b", 0, -1, false, "games/x"},
    {"DriveRelativeDirectory", 0, {}, " C:GAMES\r\x1b", 0, -1, false, "games"},
    // Refused for its free space, then left at the prompt.
    {"NotEnoughSpace", 0, {}, " \r \x1b", 2, -1, false, "apps/demo", true},
    // Refused for a level DOS cannot make, after two it made; then left at the prompt.
    {"InvalidLevel", 0, {}, " \\NEW\\SUB\\X:Y\r \x1b", 2},
    // Refused as DOS would have to refuse them, before anything is made: a level longer than
    // 8.3 (not cut), a device's name (not made as a folder), and a destination past DOS's 64
    // characters with the deepest file (PROGRAM.EXE), where every file would fail.
    {"TypedLongName", 0, {}, " C:\\TOOLONGNAME\\ZORG\r \x1b", 2},
    {"TypedDevice", 0, {}, " C:\\CON\\ZORG\r \x1b", 2},
    {"TypedDeviceWithExtension", 0, {}, " C:\\NUL.TXT\\ZORG\r \x1b", 2},
    {"PastDosPathLimit",
     0,
     {},
     " \\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFF\r \x1b",
     2},
    {"AtDosPathLimit",
     0,
     {},
     " \\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFF\r\x1b",
     0,
     -1,
     false,
     "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffff"},
    {"Monochrome", 0, {}, " \r\x1b", 0, -1, false, "apps/demo", false, true},
    {"Folders", 0, {}, " \r\x1b", 0, -1, false, "apps/demo", false, false, false, true},
    {"EscapeAtTheIntro", 0, {}, "\x1b", 1},
    // The licence in the pager (Escape leaves it), then its question: Yes installs, No and
    // Escape end the run as Escape at the intro does.
    {"LicenceAccepted",
     0,
     {},
     " \x1by\r\x1b",
     0,
     -1,
     false,
     "apps/demo",
     false,
     false,
     false,
     false,
     true},
    {"LicenceRefused",
     0,
     {},
     " \x1bn",
     1,
     -1,
     false,
     "apps/demo",
     false,
     false,
     false,
     false,
     true},
    {"LicenceEscaped",
     0,
     {},
     " \x1b\x1b",
     1,
     -1,
     false,
     "apps/demo",
     false,
     false,
     false,
     false,
     true},
    {"EscapeAtThePrompt", 0, {}, " \x1b", 2},
    // The damage message waits for a key; the run goes on with the other files.
    {"DamagedFile", 0, {}, " \r \x1b", 2, 1},
    {"TruncatedPayload", 0, {}, " \r ", 2, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, DosInstaller, ::testing::ValuesIn(scenarios),
                         [](const auto& test) { return test.param.name; });

} // namespace

namespace {

std::string screen_text(const std::string& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); i += 2) text += cells[i];
    return text;
}

std::vector<std::string> screen_rows(const std::string& cells) {
    std::vector<std::string> rows;
    const std::string text = screen_text(cells);
    for (std::size_t at = 0; at + 80 <= text.size(); at += 80) {
        std::string row = text.substr(at, 80);
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

std::string shown(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += "|" + row + "\n";
    return text;
}

TEST(DosInstallerAlone, WithoutAPayloadItSaysSoAndEndsWithStatus2) {
    TempDir drive;
    RunResult dos = run_in_dosbox(read_file(VANTREL_DOS_SFX), "", drive.path(), Scenario{});
    EXPECT_EQ(dos.status, 2);
    EXPECT_TRUE(dos.files.empty());
    std::string screen = screen_text(dos.screen);
    EXPECT_NE(screen.find("this program carries no installation"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Vantrel"), std::string::npos);
}

TEST(DosInstallerAlone, WithTooLittleMemoryItSaysSoAndEndsWithStatus2) {
    pack::Bytes installer_file =
        pack::installer_bytes(read_file(VANTREL_DOS_SFX), pack::payload_bytes(sample_header(), {}));
    TempDir drive;
    Scenario little{};
    little.little_memory = true;
    RunResult dos = run_in_dosbox(installer_file, " \r\x1b", drive.path(), little);
    EXPECT_EQ(dos.status, 2);
    EXPECT_TRUE(dos.files.empty());
    const std::vector<std::string> rows = screen_rows(dos.screen);
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        "SETUP.EXE: not enough memory to look for the installation"),
              rows.end())
        << shown(rows);
}

// An installer with its trailing record, cut or with one byte changed in each of its parts, ends
// at the intro with its one message, as on POSIX, cell for cell, and writes nothing. A cut in
// the program's own image leaves DOS a program it cannot run whole, and no payload: nothing is
// written either.
TEST(DosInstallerAlone, ACutOrChangedInstallerEndsBeforeAnythingIsWritten) {
    const pack::Bytes stub = read_file(VANTREL_DOS_SFX);
    std::vector<pack::EntryRecord> entries;
    for (const PayloadFile& file : payload_files())
        entries.push_back(entry(file.name, file.bytes, file.date.date, file.date.time));
    pack::Bytes sealed = pack::installer_bytes(stub, pack::payload_bytes(sample_header(), entries));
    pack::append_file_check(sealed);
    const std::string text(sealed.begin(), sealed.end());
    const std::size_t marker = text.find("$$$V_START$$$");
    const std::size_t header = marker + 13;
    const std::size_t record = header + 6486;
    const std::size_t stream = record + 77 + 4;
    const std::size_t trailer = sealed.size() - 24;
    // A text of the program that only --help shows: changed, the program still runs.
    const std::size_t usage = text.find("Without options the installer runs");
    ASSERT_LT(usage, stub.size());
    struct Place {
        const char* part;
        std::size_t cut, flip;
    };
    const Place places[] = {
        {"the program", stub.size() - 40, usage + 3},
        {"the header", header + 100, header + 4100},
        {"a record", record + 20, record + 70},
        {"a stream", stream + 200, stream + 200},
        {"the end record", trailer - 40, trailer - 40},
        {"the trailing record", trailer + 12, trailer + 12},
    };
    for (const Place& place : places) {
        for (bool cut : {true, false}) {
            pack::Bytes damaged = sealed;
            if (cut)
                damaged.resize(place.cut);
            else
                damaged[place.flip] ^= 0x20;
            const std::string what =
                std::string(cut ? "cut in " : "a byte changed in ") + place.part;
            TempDir dos_drive, posix_drive;
            const bool runs = !cut || place.cut >= marker;
            RunResult dos =
                run_in_dosbox(damaged, " \r\x1b", dos_drive.path(), Scenario{}, "", runs);
            EXPECT_TRUE(fs::is_empty(dos_drive.path())) << what;
            if (!runs) continue;
            RunResult posix = run_on_posix(damaged, " \r\x1b", posix_drive.path(), {}, Scenario{});
            EXPECT_TRUE(fs::is_empty(posix_drive.path())) << what;
            EXPECT_EQ(dos.status, 2) << what;
            EXPECT_EQ(posix.status, 2) << what;
            const std::vector<std::string> rows = screen_rows(dos.screen);
            ASSERT_GE(rows.size(), 2u) << what;
            EXPECT_EQ(rows[1], cut ? " The installation file is incomplete."
                                   : " The installation file is damaged.")
                << what << "\n"
                << shown(rows);
            EXPECT_EQ(dos.screen, posix.screen) << what;
        }
    }
}

// DOS keeps whatever date it is given; the installer sets the nearest real one instead.
TEST(DosInstallerAlone, AnImpossibleStoredDateIsSetAsTheNearestRealOne) {
    struct DateCase {
        const char* name;
        StoredDate stored, expected;
    };
    const DateCase cases[] = {
        {"ZERO.TXT", {0x0000, 0x0000}, {0x0021, 0x0000}},    // 1980-01-01 00:00:00
        {"MONTH0.TXT", {0x1C0F, 0x5000}, {0x1C2F, 0x5000}},  // 1994-00-15 -> 1994-01-15
        {"MONTH13.TXT", {0x1DAF, 0x5000}, {0x1D8F, 0x5000}}, // 1994-13-15 -> 1994-12-15
        {"DAY0.TXT", {0x1CC0, 0x5000}, {0x1CC1, 0x5000}},    // 1994-06-00 -> 1994-06-01
        {"FEB30.TXT", {0x1C5E, 0x5000}, {0x1C5C, 0x5000}},   // 1994-02-30 -> 1994-02-28
        // 24:60:62 -> 23:59:58
        {"TIME.TXT", {0x1CCF, 0xC79F}, {0x1CCF, 0xBF7D}},
    };
    pack::HeaderFields header = sample_header();
    header.default_dir = "\\APPS";
    std::vector<pack::EntryRecord> entries;
    for (const DateCase& c : cases)
        entries.push_back(entry(c.name, sample_text(100), c.stored.date, c.stored.time));
    pack::Bytes installer_file =
        pack::installer_bytes(read_file(VANTREL_DOS_SFX), pack::payload_bytes(header, entries));
    TempDir drive;
    RunResult dos = run_in_dosbox(installer_file, " \r", drive.path(), Scenario{});
    EXPECT_EQ(dos.status, 0);
    for (const DateCase& c : cases) {
        auto set = dos.dates.find(lower(std::string("apps/") + c.name));
        ASSERT_NE(set, dos.dates.end()) << c.name;
        EXPECT_EQ(set->second.date, c.expected.date)
            << c.name << std::hex << " " << set->second.date;
        EXPECT_EQ(set->second.time, c.expected.time)
            << c.name << std::hex << " " << set->second.time;
    }
}

// A host destination for Linux in the payload changes nothing on DOS: the prompt offers C: and
// the payload's directory, and the files go there.
TEST(DosInstallerAlone, AHostDestinationLeavesTheDosViewAsItWas) {
    pack::HeaderFields header = sample_header();
    header.default_dir = "\\APPS";
    const std::string host = "~/.local/opt/app";
    pack::TableSections sections;
    sections["dest"] = pack::Bytes(host.begin(), host.end());
    pack::Bytes installer_file = pack::installer_bytes(
        read_file(VANTREL_DOS_SFX),
        pack::payload_bytes(
            header, pack::with_folder_table({entry("A.TXT", sample_text(100), 0x5A21, 0x6000)}, {},
                                            sections)));
    TempDir drive;
    RunResult dos = run_in_dosbox(installer_file, " \r", drive.path(), Scenario{});
    EXPECT_EQ(dos.status, 0);
    EXPECT_EQ(dos.files.size(), 1u);
    EXPECT_EQ(dos.files.count("apps/a.txt"), 1u);
}

// The message goes on a line of its own below the dialog, which stays as it was, and under the
// name DOS started the program by.
TEST(DosInstallerAlone, TheEndOfRedirectedKeysEndsTheRunWithStatus3) {
    pack::HeaderFields header = sample_header();
    header.default_dir = "\\APPS";
    pack::Bytes installer_file = pack::installer_bytes(
        read_file(VANTREL_DOS_SFX),
        pack::payload_bytes(header, {entry("A.TXT", sample_text(100), 0x5A21, 0x6000)}));
    TempDir drive;
    // A key at the intro, then nothing more at the destination prompt.
    RunResult dos = run_in_dosbox(installer_file, " ", drive.path(), Scenario{});
    EXPECT_EQ(dos.status, 3);
    EXPECT_TRUE(dos.files.empty());
    const std::vector<std::string> rows = screen_rows(dos.screen);
    ASSERT_EQ(rows.size(), 25u);
    const auto message =
        std::find(rows.begin(), rows.end(),
                  "SETUP.EXE: the input ended before the installation was finished");
    ASSERT_NE(message, rows.end()) << shown(rows);
    EXPECT_EQ(screen_text(dos.screen).find("vantrel-sfx"), std::string::npos) << shown(rows);
    // The prompt's question and its field, untouched above the message.
    const auto question = std::find_if(rows.begin(), message, [](const std::string& row) {
        return row.find("Enter the destination drive/directory:") != std::string::npos;
    });
    ASSERT_NE(question, message) << shown(rows);
    EXPECT_NE(question[1].find("C:\\APPS "), std::string::npos) << shown(rows);
}

// A program of the payload run after the last file, in the destination, through function 4Bh:
// a .COM directly, whose status comes back; a .BAT through COMMAND.COM /C.
TEST(DosInstallerAlone, AProgramOfThePayloadRunsAfterTheLastFile) {
    pack::HeaderFields header = sample_header();
    header.default_dir = "\\APPS";
    const pack::Bytes program = read_file(DOS_EXIT_STATUS);
    const std::string batch = "@echo off\r\necho batch> BAT.TXT\r\n";
    struct Case {
        std::string run; // the program's path in the payload, a NUL, its arguments
        std::string keys;
        int status;
        std::string outcome; // on the completion screen
        std::string left;    // the file the program leaves, and what it holds
        std::string holds;
    };
    const Case cases[] = {
        {std::string("BIN\\RUNME.COM") + '\0' + "--self-test 0", " \ry", 0,
         "BIN\\RUNME.COM ended with status 0.", "apps/ran.txt", " --self-test 0"},
        {std::string("BIN\\RUNME.COM") + '\0' + "3", " \rY", 4,
         "BIN\\RUNME.COM ended with status 3.", "apps/ran.txt", " 3"},
        {std::string("BIN\\RUNME.COM") + '\0' + "3", " \rn", 0, "now [Yes/No]? No", "", ""},
        {std::string("RUNME.BAT") + '\0', " \ry", 0, "RUNME.BAT ended with status", "apps/bat.txt",
         "batch\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        std::vector<pack::EntryRecord> entries = {
            entry("RUNME.COM", program, 0x5A21, 0x6000),
            entry("RUNME.BAT", pack::Bytes(batch.begin(), batch.end()), 0x5A21, 0x6000)};
        entries[0].folder = "BIN";
        const std::string section = c.run + '\0';
        entries = pack::with_folder_table(
            entries, {}, {{section_run, pack::Bytes(section.begin(), section.end())}});
        pack::Bytes installer_file =
            pack::installer_bytes(read_file(VANTREL_DOS_SFX), pack::payload_bytes(header, entries));
        TempDir drive;
        RunResult dos = run_in_dosbox(installer_file, c.keys, drive.path(), Scenario{});
        EXPECT_EQ(dos.status, c.status);
        EXPECT_NE(screen_text(dos.screen).find(c.outcome), std::string::npos)
            << shown(screen_rows(dos.screen));
        if (c.left.empty()) {
            EXPECT_EQ(dos.files.count("apps/ran.txt"), 0u);
        } else {
            EXPECT_EQ(dos.files[c.left], c.holds);
        }
    }
}

} // namespace

namespace {

// The options on DOS, in their / forms and their -- forms: each run's status, standard output
// (redirected to a file) and what it wrote; standard error shows on the screen.
TEST(DosInstallerOptions, AnswerAsOnPosix) {
    pack::HeaderFields header = sample_header();
    header.overwrite_mode = 2; // ask: nobody to ask without the screen
    std::vector<pack::EntryRecord> entries;
    for (const PayloadFile& file : payload_files())
        entries.push_back(entry(file.name, file.bytes, file.date.date, file.date.time, "A file"));
    pack::Bytes good =
        pack::installer_bytes(read_file(VANTREL_DOS_SFX), pack::payload_bytes(header, entries));
    pack::Bytes damaged = good;
    const pack::Bytes& stream = entries[1].stream;
    auto at = std::search(damaged.begin(), damaged.end(), stream.begin(), stream.end());
    ASSERT_NE(at, damaged.end());
    damaged[std::size_t(at - damaged.begin()) + stream.size() / 2] ^= 0x55;

    struct Case {
        std::string arguments;
        bool damaged;
        int status;
        std::string out;    // a part of standard output
        std::string screen; // a part of the screen's text: standard error
        std::vector<std::string> files;
    };
    const pack::Bytes readme = sample_text(3000, 3);
    const std::string contents(readme.begin(), readme.end());
    const Case cases[] = {
        {" /?", false, 0, "--target DIR, /T DIR", "", {}},
        {" --version", false, 0, "Vantrel 1.00\r\nSample Setup\r\n", "", {}},
        {" /l", false, 0, "        3,000  1994-06-15 10:00  README.TXT    A file\r\n", "", {}},
        {" /C", false, 0, "README.TXT ... ok\r\nPROGRAM.EXE ... ok\r\n", "", {}},
        {" /C /Q", true, 2, "", "PROGRAM.EXE is damaged.", {}},
        {" /X", false, 2, "", "SETUP.EXE: unknown option /X; try --help", {}},
        {" /T C:\\NEW\\DIR",
         false,
         0,
         "",
         "README.TXT ... 3,000 bytes",
         {"new/dir/data.dat", "new/dir/empty.txt", "new/dir/program.exe", "new/dir/readme.txt"}},
        // Under the payload's "ask", with nobody to ask, the existing README.TXT stops the run
        // before anything is written; with /O:N it stays.
        {" /T C:\\APP", false, 2, "", "README.TXT exists: say --overwrite always or", {}},
        {" /T C:\\APP /O:N",
         false,
         0,
         "",
         "README.TXT exists and was kept.",
         {"app/README.TXT", "app/data.dat", "app/empty.txt", "app/program.exe"}},
        {" --target=C:\\APP --overwrite=never",
         false,
         0,
         "",
         "1 kept, 0 not installed.",
         {"app/README.TXT", "app/data.dat", "app/empty.txt", "app/program.exe"}},
        // /Y: where the prompt would offer, C:\SAMPLE.
        {" /Y",
         false,
         0,
         "",
         "4 files installed, 0 kept, 0 not installed.",
         {"sample/readme.txt", "sample/program.exe"}},
        {" INSTALL", false, 2, "", "SETUP.EXE: unknown option INSTALL; try --help", {}},
        {" /t app /o:n /q", false, 0, "", "", {}},
        // As at the prompt: a drive from C: on.
        {" /T A:\\GAME", false, 2, "", "That drive and directory is invalid: A:\\GAME", {}},
        {" --target C:\\APP --overwrite always", false, 0, "", "README.TXT ... 3,000 bytes", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        TempDir drive;
        make_dirs(drive / "app");
        write_file(drive / "app/README.TXT", std::string("mine"));
        RunResult dos = run_in_dosbox(c.damaged ? damaged : good, "\x1b", drive.path(), Scenario{},
                                      c.arguments);
        EXPECT_EQ(dos.status, c.status);
        EXPECT_NE(dos.out.find(c.out), std::string::npos) << dos.out;
        EXPECT_NE(screen_text(dos.screen).find(c.screen), std::string::npos);
        for (const std::string& name : c.files) EXPECT_EQ(dos.files.count(lower(name)), 1u) << name;
        // Runs without a target write nothing: only the file that was there.
        bool has_target = c.arguments.find_first_of("tTyY") != std::string::npos && c.status == 0;
        if (!has_target) {
            EXPECT_EQ(dos.files.size(), 1u);
        }
        // Only --overwrite always replaces the file that was there.
        bool replaced = c.arguments.find("always") != std::string::npos;
        EXPECT_EQ(dos.files["app/readme.txt"], replaced ? contents : "mine");
    }
}

} // namespace

// A Linux tool tree packed for DOS: the DOS installer installs its 8.3 aliases, passes the Linux
// names over and names the links it left out on its last screen.
TEST(DosInstallerAlone, ALinuxTreeInstallsItsAliases) {
    TempDir dir;
    const std::string tool = dir / "tool";
    for (const char* folder : {"bin", "lib", "share/man/man1", "share/doc/frob"})
        fs::create_directories(tool + "/" + folder);
    write_file(tool + "/bin/frobctl", std::string("#!/bin/sh\n"));
    write_file(tool + "/lib/libfoo.so.6", std::string("library\n"));
    ASSERT_EQ(symlink("libfoo.so.6", (tool + "/lib/libfoo.so").c_str()), 0);
    write_file(tool + "/share/man/man1/frobctl.1.gz", std::string("manual\n"));
    write_file(tool + "/README", std::string("upper\n"));
    write_file(tool + "/readme", std::string("lower\n"));
    write_file(tool + "/.config", std::string("dot\n"));
    write_file(dir / "m.toml", std::string("title = \"Frob\"\ndefault_dir = \"\\\\FROB\"\n"
                                           "completion_text = \"Frob was installed.\"\n"
                                           "[[tree]]\nsource = \"tool\"\n"));
    ProgramOptions pack_options;
    pack_options.arguments = {"pack",   dir / "m.toml", "-o", dir / "SETUP.EXE",
                              "--stub", VANTREL_DOS_SFX};
    ProgramRun packed = run_program(VANTREL_TOOL, pack_options);
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    TempDir drive;
    RunResult dos = run_in_dosbox(read_file(dir / "SETUP.EXE"), " \r", drive.path(), Scenario{});
    EXPECT_EQ(dos.status, 0);
    const std::map<std::string, std::string> expected = {
        {"frob/bin/frobctl", "#!/bin/sh\n"},
        {"frob/lib/libfoo~1.6", "library\n"},
        {"frob/share/man/man1/frobct~1.gz", "manual\n"},
        {"frob/readme", "upper\n"},
        {"frob/readme~1", "lower\n"},
        {"frob/config~1", "dot\n"},
    };
    EXPECT_EQ(dos.files, expected);
    EXPECT_TRUE(fs::is_directory(drive / "FROB/SHARE/DOC/FROB") ||
                fs::is_directory(drive / "frob/share/doc/frob"));
    const std::vector<std::string> rows = screen_rows(dos.screen);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Left out, as DOS has no symbolic links:"),
              rows.end())
        << shown(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "  lib/libfoo.so"), rows.end()) << shown(rows);
}
