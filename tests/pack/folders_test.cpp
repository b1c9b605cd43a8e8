// Folders and programs through the packing tool: a tree packed, listed, tested and extracted
// with its modes and dates, and the mistakes of a tree reported in one run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pack/folders.h"
#include "pack/payload_writer.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(stub, stand_in_stub());
        mode_t mask = umask(0);
        umask(mask);
        new_file_mode = 0666 & ~mask;
        program_mode = 0777 & ~mask;
    }
    ProgramRun vantrel(std::vector<std::string> arguments) {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.working_directory = dir.path();
        return run_program(VANTREL_TOOL, options);
    }
    // Every installation has a title: one is put in front where the manifest has none.
    ProgramRun pack(const std::string& manifest, const std::string& output = "setup") {
        const bool titled = manifest.find("title =") != std::string::npos;
        write_file(dir / "setup.toml", (titled ? "" : "title = \"T\"\n") + manifest);
        return vantrel({"pack", dir / "setup.toml", "-o", dir / output, "--stub", stub});
    }
    // A game's directory: a program, data two levels down, a read-me in a folder, an empty
    // folder and a backup file to leave out. Each source carries a date of its own.
    void make_game() {
        make_dirs(dir / "game/data/levels");
        make_dirs(dir / "game/Sound");
        make_dirs(dir / "game/docs");
        make_dirs(dir / "game/saves");
        write_file(dir / "game/game.exe", std::string("#!/bin/sh\necho game\n"));
        chmod((dir / "game/game.exe").c_str(), 0755);
        write_file(dir / "game/data/levels/l1.dat", std::string(3000, 'x'));
        write_file(dir / "game/Sound/boom.wav", std::string("boom"));
        write_file(dir / "game/docs/readme.txt", std::string("Read me.\r\n"));
        write_file(dir / "game/game.bak", std::string("old"));
        set_time(dir / "game/game.exe", 2001, 2, 3, 4, 5, 6);
        set_time(dir / "game/data/levels/l1.dat", 1999, 12, 31, 23, 58, 0);
    }
    static void set_time(const std::string& path, int year, int month, int day, int hour,
                         int minute, int second) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    static struct stat info_of(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info;
    }

    // Must stay ahead of stub: members are initialised in the order of declaration, and stub's
    // path is built from dir.
    TempDir dir;
    std::string stub = dir / "stub";
    // The modes expected of extracted files, worked out in SetUp from the umask that the tool
    // inherits.
    mode_t new_file_mode = 0;
    mode_t program_mode = 0;
    // In this raw string the doubled backslashes are TOML's escapes, so the tool reads \GAME and
    // DOCS\README.TXT. The read-me is given by its packed name, not by its path in the source
    // tree.
    const std::string tree_manifest = R"(title = "Game"
default_dir = "\\GAME"
readme = "DOCS\\README.TXT"
[[file]]
source = "setup.toml"
name = "EXTRA\\SETUP.TOM"
description = "the manifest"
executable = true
[[tree]]
source = "game"
exclude = ["*.bak"]
)";
};

TEST_F(Folders, ATreeIsPackedListedTestedAndExtracted) {
    make_game();
    ProgramRun packed = pack(tree_manifest);
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    // An empty standard error also shows that docs/readme.txt was matched as DOCS\README.TXT; a
    // read-me that is not among the files brings a warning.
    EXPECT_EQ(packed.err, "") << "the read-me is one of the files";

    ProgramRun listed = vantrel({"list", dir / "setup"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    // The manifest's order; in the tree folders first, then names, as the payload keeps them.
    const char* lines[] = {"EXTRA\\SETUP.TOM*", "DATA\\LEVELS\\L1.DAT ",
                           "DOCS\\README.TXT ", "SOUND\\BOOM.WAV ",
                           "GAME.EXE* ",        "SAVES\\ "};
    // Each search starts where the last name was found, so the names must come in this order. A
    // missing name leaves the position alone, and the rest are still checked.
    std::size_t at = 0;
    for (const char* line : lines) {
        std::size_t found = listed.out.find(std::string("\n") + line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << listed.out;
        if (found != std::string::npos) at = found;
    }
    EXPECT_NE(listed.out.find("folder"), std::string::npos);
    EXPECT_NE(listed.out.find("2001-02-03 04:05"), std::string::npos) << listed.out;
    // The five are SETUP.TOM, L1.DAT, README.TXT, BOOM.WAV and GAME.EXE; the empty folder SAVES is
    // listed but not counted.
    EXPECT_NE(listed.out.find("\n5 files, "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("$$$"), std::string::npos) << "the table is no file";
    EXPECT_EQ(listed.out.find("BAK"), std::string::npos) << "excluded";

    ProgramRun tested = vantrel({"test", dir / "setup"});
    EXPECT_EQ(tested.exit_status, 0) << tested.err;
    EXPECT_NE(tested.out.find("DATA\\LEVELS\\L1.DAT  ok"), std::string::npos) << tested.out;
    EXPECT_NE(tested.out.find("5 files ok"), std::string::npos) << tested.out;

    ProgramRun extracted = vantrel({"extract", dir / "setup", "-d", dir / "out"});
    EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
    // Extraction writes names in lower case, so what came from game/Sound is looked for in
    // out/sound.
    EXPECT_EQ(read_file(dir / "out/data/levels/l1.dat"),
              read_file(dir / "game/data/levels/l1.dat"));
    EXPECT_EQ(read_file(dir / "out/sound/boom.wav"), read_file(dir / "game/Sound/boom.wav"));
    EXPECT_EQ(read_file(dir / "out/docs/readme.txt"), read_file(dir / "game/docs/readme.txt"));
    EXPECT_EQ(read_file(dir / "out/extra/setup.tom"), read_file(dir / "setup.toml"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/saves"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out/saves"));
    EXPECT_FALSE(file_exists(dir / "out/game.bak"));
    // The mask 0777 drops the file type bits that st_mode also holds.
    EXPECT_EQ(info_of(dir / "out/game.exe").st_mode & 0777, program_mode);
    EXPECT_EQ(info_of(dir / "out/extra/setup.tom").st_mode & 0777, program_mode);
    EXPECT_EQ(info_of(dir / "out/sound/boom.wav").st_mode & 0777, new_file_mode);
    EXPECT_EQ(info_of(dir / "out/game.exe").st_mtime, info_of(dir / "game/game.exe").st_mtime);
    EXPECT_EQ(info_of(dir / "out/data/levels/l1.dat").st_mtime,
              info_of(dir / "game/data/levels/l1.dat").st_mtime);

    // The same tree packs to the same bytes. The manifest is one of the files, so it is packed
    // again as it stands: written anew, its own date could move past a 2-second step.
    ASSERT_EQ(
        vantrel({"pack", dir / "setup.toml", "-o", dir / "again", "--stub", stub}).exit_status, 0);
    EXPECT_EQ(read_file(dir / "again"), read_file(dir / "setup"));
}

// A folder of the installation that stands in the directory as a symbolic link: followed where
// it stays inside, refused where it leads out (relative or absolute), and nothing is written
// outside the directory.
TEST_F(Folders, ExtractWritesNothingOutsideTheDirectoryThroughALink) {
    make_game();
    ASSERT_EQ(pack(tree_manifest).exit_status, 0);
    TempDir outside;
    struct Case {
        const char* what;
        std::string target;
        bool inside;
    } cases[] = {
        {"a relative link out",
         std::filesystem::relative(outside.path(), dir.path()).string().insert(0, "../"), false},
        {"an absolute link out", outside.path(), false},
        {"a link that stays inside", "elsewhere", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / "out");
        make_dirs(dir / "out/elsewhere");
        const std::string& target = c.target;
        ASSERT_EQ(symlink(target.c_str(), (dir / "out/data").c_str()), 0) << c.what;
        ProgramRun extracted = vantrel({"extract", dir / "setup", "-d", dir / "out", "-y"});
        EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << c.what;
        if (c.inside) {
            EXPECT_EQ(extracted.exit_status, 0) << c.what << extracted.err;
            EXPECT_EQ(read_file(dir / "out/elsewhere/levels/l1.dat"),
                      read_file(dir / "game/data/levels/l1.dat"));
        } else {
            EXPECT_EQ(extracted.exit_status, 1) << c.what;
            EXPECT_NE(extracted.err.find("data leads outside"), std::string::npos)
                << c.what << extracted.err;
            // The other files are extracted.
            EXPECT_EQ(read_file(dir / "out/sound/boom.wav"),
                      read_file(dir / "game/Sound/boom.wav"));
        }
    }
}

// A file DATA and a folder DATA\... in one installation: pack refuses it; a payload made
// elsewhere that holds both installs the folder, and the file is reported not installed by the
// installer (in each overwrite mode) and not extracted by extract.
TEST_F(Folders, AFileAndAFolderOfOneNameAreRefusedOrReportedNotInstalled) {
    write_file(dir / "data", std::string("the file"));
    write_file(dir / "x.txt", std::string("in the folder"));
    ProgramRun packed = pack("title = \"T\"\n[[file]]\nsource = \"data\"\n"
                             "[[file]]\nsource = \"x.txt\"\nname = \"Data\\\\X.TXT\"\n");
    EXPECT_EQ(packed.exit_status, 1);
    EXPECT_NE(packed.err.find("\"DATA\" is both a file and a folder"), std::string::npos)
        << packed.err;
    EXPECT_FALSE(file_exists(dir / "setup"));

    std::vector<pack::EntryRecord> entries =
        jlha_entries({{"X.TXT", sample_text(3000, 1), ""}, {"DATA", sample_text(3000, 2), ""}});
    entries[0].folder = "DATA";
    pack::HeaderFields header = sample_header();
    const pack::Bytes payload = pack::payload_bytes(header, pack::with_folder_table(entries, {}));
    write_file(dir / "both", pack::installer_bytes(stand_in_stub(), payload));
    ProgramRun extracted = vantrel({"extract", dir / "both", "-d", dir / "out"});
    EXPECT_EQ(extracted.exit_status, 1);
    EXPECT_NE(extracted.err.find("data: Is a directory"), std::string::npos) << extracted.err;
    EXPECT_EQ(read_file(dir / "out/data/x.txt"), sample_text(3000, 1));

    if (read_file(VANTREL_SFX).size() > pack::max_stub_size)
        GTEST_SKIP() << "this build's stub (sanitizers) is too large to carry a payload";
    write_file(dir / "both", pack::installer_bytes(read_file(VANTREL_SFX), payload));
    chmod((dir / "both").c_str(), 0755);
    for (const char* overwrite : {"never", "always"}) {
        std::filesystem::remove_all(dir / "into");
        ProgramOptions options;
        options.arguments = {"--target", dir / "into", "--overwrite", overwrite};
        ProgramRun run = run_program(dir / "both", options);
        EXPECT_EQ(run.exit_status, 2) << overwrite;
        EXPECT_NE(run.err.find("DATA could not be written: Is a directory\n"), std::string::npos)
            << overwrite << run.err;
        EXPECT_EQ(read_file(dir / "into/data/x.txt"), sample_text(3000, 1));
    }
}

// The extension table is written when folders or programs need it. The first manifest has neither
// and must leave no trace of the table; the second has a program.
TEST_F(Folders, AFlatManifestPacksNoTable) {
    write_file(dir / "a.txt", std::string("a"));
    write_file(dir / "run.sh", std::string("#!/bin/sh\n"));
    chmod((dir / "run.sh").c_str(), 0755);
    // run.sh has mode 0755 on disk, so executable = false must override the source's bit for the
    // table to stay out.
    const std::string flat = "[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"run.sh\"\n"
                             "name = \"RUN.SH\"\nexecutable = false\n";
    ASSERT_EQ(pack(flat).exit_status, 0);
    pack::Bytes bytes = read_file(dir / "setup");
    // The installer's raw bytes are searched because the list command does not show the table, so
    // a listing could not prove it absent.
    const std::string table_name = "$$$V_EXT.$$$";
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), table_name.begin(), table_name.end()),
              bytes.end());
    // Without `executable`, the source's own bit makes RUN.SH a program, which needs the table.
    ASSERT_EQ(pack("[[file]]\nsource = \"run.sh\"\n").exit_status, 0);
    ProgramRun listed = vantrel({"list", dir / "setup"});
    EXPECT_NE(listed.out.find("RUN.SH*"), std::string::npos) << listed.out;
}

TEST_F(Folders, ATreesMistakesAreReportedAtOnceAndNothingIsWritten) {
    make_dirs(dir / "bad/sub dir");
    make_dirs(dir / "bad/ok");
    write_file(dir / "bad/long_file_name.txt", std::string("x"));
    write_file(dir / "bad/sub dir/a.txt", std::string("x"));
    write_file(dir / "bad/ok/con.txt", std::string("x"));
    write_file(dir / "bad/ok/fine.txt", std::string("x"));
    // A payload of DOS names only; by default these names make it one of Linux names.
    ProgramRun run = pack("names = \"dos\"\n[[tree]]\nsource = \"bad\"\n");
    EXPECT_EQ(run.exit_status, 1);
    for (const char* path : {"long_file_name.txt", "sub dir", "ok/con.txt"})
        EXPECT_NE(run.err.find(std::string("\n") + "vantrel:   " + path), std::string::npos)
            << path << "\n"
            << run.err;
    EXPECT_NE(run.err.find("not DOS 8.3 names"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("fine.txt"), std::string::npos) << run.err;
    EXPECT_FALSE(file_exists(dir / "setup"));
}

TEST_F(Folders, ManifestErrorsAndWarningsOfFoldersAndPrograms) {
    make_game();
    write_file(dir / "a.txt", std::string("a"));
    const std::string long_dir =
        "\\" + std::string("ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEF");
    struct Case {
        std::string manifest;
        std::string message; // in standard error
        int status;
    };
    const Case cases[] = {
        {"[[file]]\nsource = \"a.txt\"\nname = \"CON\\\\A.TXT\"\n", "has a folder that is not", 1},
        {"[[file]]\nsource = \"a.txt\"\nname = \"C:\\\\A.TXT\"\n", "has a folder that is not", 1},
        {"[[file]]\nsource = \"a.txt\"\nname = \"$$$V_EXT.$$$\"\n", "is reserved", 1},
        // One bit from it ('F' is 'V' less a bit): an installer would take it for damage.
        {"[[file]]\nsource = \"a.txt\"\nname = \"$$$F_EXT.$$$\"\n", "is reserved", 1},
        {"[[file]]\nsource = \"a.txt\"\nname = \"D\\\\A.TXT\"\n[[file]]\nsource = \"a.txt\"\n"
         "name = \"d\\\\a.txt\"\n",
         "\"d\\a.txt\" appears twice", 1},
        {"[[file]]\nsource = \"a.txt\"\nexecutable = \"yes\"\n", "must be true or false", 1},
        {"[[tree]]\nsource = \"game\"\nprefix = \"..\\\\UP\"\n", "tree 1 (game): prefix", 1},
        {"[[tree]]\nsource = \"a.txt\"\n", "is not a directory", 1},
        {"[[tree]]\nsource = \"game\"\nfilter = \"*\"\n", "4:1: tree 1 (game): filter: not a field",
         1},
        {"[[tree]]\nsource = \"game\"\nexclude = \"*.bak\"\n", "must be a list of globs", 1},
        // "C:", 44 characters, a backslash and 21 make 68: beyond real DOS, within ours.
        {"default_dir = '" + long_dir +
             "'\n[[file]]\nsource = \"a.txt\"\n"
             "name = \"ABCDEFGH\\\\ABCDEFGH.TXT\"\n",
         "real DOS takes 64", 0},
        {"default_dir = '" + long_dir +
             "'\n[[tree]]\nsource = \"game\"\n"
             "prefix = \"ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\"
             "ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\X\"\n",
         "the installer takes 127", 1},
        // A short name behind a folder longer than the table takes.
        {std::string("[[file]]\nsource = \"a.txt\"\nname = \"") +
             "ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\"
             "ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\ABCDEFGH\\\\"
             "ABCD\\\\A\"\n",
         "at most 111 fit", 1},
        {"readme = \"DOCS\\\\MISSING.TXT\"\n[[tree]]\nsource = \"game\"\n",
         "warning: readme DOCS\\MISSING.TXT is none of the files", 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "setup");
        ProgramRun run = pack(c.manifest);
        EXPECT_EQ(run.exit_status, c.status) << c.manifest << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.manifest << run.err;
        EXPECT_EQ(file_exists(dir / "setup"), c.status == 0) << c.manifest;
    }
}

} // namespace

namespace {

// Adds nothing to the fixture, but its own suite name lets a test filter pick or leave out the
// tests that need the outside archivers.
class FoldersExport : public Folders {};

// Exports the packed tree to an LZH archive and has three independent programs unpack it, so the
// format is not judged by this tool's own reader.
TEST_F(FoldersExport, TheTreeComesBackFromLhasa7ZipAndJlha) {
    make_game();
    ASSERT_EQ(pack(tree_manifest).exit_status, 0);
    ProgramRun exported = vantrel({"export", dir / "setup", "-o", dir / "game.lzh"});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    EXPECT_NE(exported.out.find("5 files written"), std::string::npos) << exported.out;
    // The archive is named as ../game.lzh because each command runs inside that tool's own output
    // folder.
    const std::pair<std::string, std::string> tools[] = {
        {"lhasa", "lhasa xq ../game.lzh"},
        {"7-Zip", "7z x -y ../game.lzh"},
        {"jlha", "jlha xq ../game.lzh"},
    };
    for (const auto& [tool, command] : tools) {
        // With a folder for each tool, files left by one cannot satisfy the checks of the next.
        std::string out = dir / ("by-" + tool);
        make_dirs(out);
        // The shell's status is that of the last command run, so a failed cd, a tool that is not
        // installed and a failed unpacking all stop the test here.
        ASSERT_EQ(std::system(("cd '" + out + "' && " + command + " >/dev/null 2>&1").c_str()), 0)
            << tool;
        // These programs keep the archive's upper-case names, unlike this tool's extract command,
        // which writes lower case.
        EXPECT_EQ(read_file(out + "/DATA/LEVELS/L1.DAT"),
                  read_file(dir / "game/data/levels/l1.dat"))
            << tool;
        EXPECT_EQ(read_file(out + "/SOUND/BOOM.WAV"), read_file(dir / "game/Sound/boom.wav"))
            << tool;
        EXPECT_EQ(read_file(out + "/EXTRA/SETUP.TOM"), read_file(dir / "setup.toml")) << tool;
        EXPECT_EQ(read_file(out + "/GAME.EXE"), read_file(dir / "game/game.exe")) << tool;
        EXPECT_TRUE(std::filesystem::is_directory(out + "/SAVES")) << tool << ": the empty folder";
    }
    // The permission header is lhasa's to restore; 7-Zip and jlha keep their own modes.
    EXPECT_EQ(info_of(dir / "by-lhasa/GAME.EXE").st_mode & 0111, 0111u);
    // The execute bits alone are compared, so the read and write bits may differ without failing
    // the test.
    EXPECT_EQ(info_of(dir / "by-lhasa/SOUND/BOOM.WAV").st_mode & 0111, 0u);
    ProgramOptions listing;
    // The v command prints the permissions stored in the archive, which checks the header itself
    // apart from what unpacking made of it.
    listing.arguments = {"v", dir / "game.lzh"};
    ProgramRun listed = run_program("/usr/bin/lhasa", listing);
    EXPECT_NE(listed.out.find("-rwxr-xr-x"), std::string::npos) << listed.out;
}

} // namespace

namespace {

// Goes the other way: archives made by jlha, or by this tool's export, are turned into an
// installer, with texts.toml supplying the title and descriptions.
class FoldersImport : public Folders {
protected:
    // A tree that jlha packs: a file in a folder, one two levels down, an empty folder.
    void make_tree() {
        make_dirs(dir / "tree/DATA/EMPTY");
        make_dirs(dir / "tree/DATA/LEVELS");
        // The seeds differ, so the two files have different contents and a mix-up between them
        // would show.
        write_file(dir / "tree/DATA/R.TXT", sample_bytes(40000, 1));
        write_file(dir / "tree/DATA/LEVELS/L1.DAT", sample_bytes(70000, 2));
        // This entry has a name but no source: the data comes from the archive, and the name ties
        // the description to the member DATA\R.TXT.
        write_file(dir / "texts.toml",
                   std::string("title = \"Imported\"\n[[file]]\nname = \"DATA\\\\R.TXT\"\n"
                               "description = \"Described by the manifest\"\n"));
    }
    // Text over a window of 64 KiB, so that -lh6- and -lh7- reach back further than -lh5-.
    static pack::Bytes sample_bytes(std::size_t size, unsigned seed) {
        pack::Bytes bytes;
        unsigned x = seed;
        while (bytes.size() < size) {
            // A fixed recurrence whose unsigned overflow wraps by definition, so a seed gives the
            // same bytes on each call. The tests rely on this when they call the function again
            // for the expected contents.
            x = x * 1103515245 + 12345;
            // Uses the upper bits because the low bits of such a generator repeat after few steps.
            // For seed 1, x becomes 1103527590, shifted 16838, modulo 500 gives 338, so the text
            // begins with "word338 ".
            std::string word = "word" + std::to_string((x >> 16) % 500) + " ";
            bytes.insert(bytes.end(), word.begin(), word.end());
        }
        // The last word can overshoot the size by up to 7 bytes, so it is cut to fit.
        bytes.resize(size);
        return bytes;
    }
    // Writes to "setup" and reads texts.toml, which must exist by then. An empty extra option is
    // left out, since passing it on would hand the tool an empty argument.
    ProgramRun import(const std::string& archive, const std::string& more = "") {
        std::vector<std::string> arguments = {"import",      dir / archive, "-o",
                                              dir / "setup", "--manifest",  dir / "texts.toml",
                                              "--stub",      stub};
        if (!more.empty()) arguments.push_back(more);
        return vantrel(arguments);
    }
};

TEST_F(FoldersImport, MembersOfEveryMethodJlhaWritesKeepTheirFolders) {
    make_tree();
    // jlha writes -lhd- for each folder; z stores, o5/o6/o7 compress with each window.
    for (const char* options : {"ao5q", "azq", "ao6q", "ao7q"}) {
        std::string archive = std::string("made-") + options + ".lzh";
        // jlha runs inside tree, so member names begin at DATA. In the expression, / binds tighter
        // than +, so the path is joined before the command text is put together.
        ASSERT_EQ(std::system(("cd '" + dir / "tree" + "' && jlha " + options + " ../" + archive +
                               " DATA >/dev/null 2>&1")
                                  .c_str()),
                  0)
            << options;
        ProgramRun run = import(archive);
        ASSERT_EQ(run.exit_status, 0) << options << run.err;
        ProgramRun listed = vantrel({"list", dir / "setup"});
        EXPECT_NE(listed.out.find("\nDATA\\R.TXT "), std::string::npos) << options << listed.out;
        EXPECT_NE(listed.out.find("Described by the manifest"), std::string::npos) << options;
        EXPECT_NE(listed.out.find("\nDATA\\LEVELS\\L1.DAT "), std::string::npos) << options;
        EXPECT_NE(listed.out.find("\nDATA\\EMPTY\\ "), std::string::npos) << options;
        // Clears the previous method's files; otherwise a failed extraction could pass on what the
        // last round left.
        std::filesystem::remove_all(dir / "out");
        ASSERT_EQ(vantrel({"extract", dir / "setup", "-d", dir / "out"}).exit_status, 0) << options;
        EXPECT_EQ(read_file(dir / "out/data/levels/l1.dat"), sample_bytes(70000, 2)) << options;
        EXPECT_EQ(read_file(dir / "out/data/r.txt"), sample_bytes(40000, 1)) << options;
        EXPECT_TRUE(std::filesystem::is_directory(dir / "out/data/empty")) << options;
    }
    // --flatten puts every file at the top, as a base-format installer has them.
    ASSERT_EQ(import("made-ao7q.lzh", "--flatten").exit_status, 0);
    // The archive of the last round is used again. Its folder DATA\EMPTY has no place in a flat
    // installer, so no listed name may hold a folder.
    ProgramRun listed = vantrel({"list", dir / "setup"});
    EXPECT_NE(listed.out.find("\nR.TXT "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\nL1.DAT "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("DATA\\"), std::string::npos) << listed.out;
    pack::Bytes bytes = read_file(dir / "setup");
    const std::string table = "$$$V_EXT.$$$";
    // With neither folders nor programs left, the table is not needed and must be absent.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), table.begin(), table.end()), bytes.end());
}

TEST_F(FoldersImport, AnExportedTreeComesBackWithItsProgramsAndFolders) {
    make_game();
    ASSERT_EQ(pack(tree_manifest).exit_status, 0);
    ASSERT_EQ(vantrel({"export", dir / "setup", "-o", dir / "game.lzh"}).exit_status, 0);
    // Only a title is given, so the program marks and folders seen in the listing must have come
    // through the archive.
    write_file(dir / "texts.toml", std::string("title = \"Again\"\n"));
    // Replaces the installer packed above under the same name, so the listing below shows the
    // imported one.
    ASSERT_EQ(import("game.lzh").exit_status, 0);
    ProgramRun listed = vantrel({"list", dir / "setup"});
    for (const char* line :
         {"\nGAME.EXE* ", "\nEXTRA\\SETUP.TOM* ", "\nSOUND\\BOOM.WAV ", "\nSAVES\\ "})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << listed.out;
}

TEST_F(FoldersImport, DamagedAndUnusableMembersAreRefused) {
    make_tree();
    ASSERT_EQ(std::system(("cd '" + dir / "tree" + "' && jlha ao6q ../six.lzh DATA >/dev/null && " +
                           "mkdir 'Long Folder' && cp DATA/R.TXT 'Long Folder/' && " +
                           "jlha aq ../long.lzh 'Long Folder' >/dev/null")
                              .c_str()),
              0);
    pack::Bytes six = read_file(dir / "six.lzh");
    pack::Bytes damaged = six;
    damaged[damaged.size() / 2] ^= 0x55;
    write_file(dir / "damaged.lzh", damaged);
    // Where the manifest asks for DOS names alone, a long folder name is refused.
    write_file(dir / "dos.toml", std::string("title = \"T\"\nnames = \"dos\"\n"));
    const std::pair<std::string, std::string> cases[] = {
        {"damaged.lzh", "is damaged"},
        {"long.lzh", "is not a DOS 8.3 name; --flatten puts every file at the top instead"},
    };
    for (const auto& [archive, message] : cases) {
        ProgramRun run = vantrel({"import", dir / archive, "-o", dir / "setup", "--manifest",
                                  dir / "dos.toml", "--stub", stub});
        EXPECT_EQ(run.exit_status, 1) << archive;
        EXPECT_NE(run.err.find(message), std::string::npos) << archive << run.err;
        EXPECT_FALSE(file_exists(dir / "setup")) << archive;
    }
    ASSERT_EQ(import("long.lzh", "--flatten").exit_status, 0);
    // By default the long name is kept as a Linux name, its 8.3 alias beside it.
    ASSERT_EQ(import("long.lzh").exit_status, 0);
    ProgramRun listed = vantrel({"list", "-l", dir / "setup"});
    EXPECT_NE(listed.out.find(" Long Folder/R.TXT\n"), std::string::npos) << listed.out;
}

} // namespace

namespace {

// `vantrel extract ... | head -1`: the reader goes after the first name; every file is extracted
// all the same, nothing is said of the pipe, and the status is the extraction's.
TEST_F(Folders, ExtractIntoAPipeThatClosesExtractsEveryFile) {
    make_dirs(dir / "many");
    for (int i = 0; i < 1500; ++i)
        write_file(dir / ("many/f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
    ASSERT_EQ(pack("title = \"Many\"\n[[tree]]\nsource = \"many\"\n").exit_status, 0);
    const std::string out = dir / "a-directory-with-a-long-name-so-that-each-line-is-long";
    ProgramOptions options;
    // As a shell starts it: SIGPIPE as the system sets it, not ignored as this test has it.
    options.arguments = {"--default-signal=PIPE", "/bin/bash", "-c",
                         "set -o pipefail; '" + std::string(VANTREL_TOOL) + "' extract '" +
                             (dir / "setup") + "' -d '" + out + "' | head -1"};
    ProgramRun run = run_program("/usr/bin/env", options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    for (int i = 0; i < 1500; i += 149) {
        const std::string text = "file " + std::to_string(i);
        EXPECT_EQ(read_file(out + "/f" + std::to_string(i) + ".txt"),
                  pack::Bytes(text.begin(), text.end()));
    }
    EXPECT_TRUE(file_exists(out + "/f1499.txt"));
}

} // namespace
