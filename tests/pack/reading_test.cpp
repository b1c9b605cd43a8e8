// The packing tool reading installers: what list and test say of what the installer would
// refuse; extract as the installer writes files: existing ones found whatever their case and
// kept or replaced by a policy, a selection of files by name, one file to standard output.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Reading : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "stub", stand_in_stub());
        write_file(dir / "readme.txt", std::string("the new read-me\n"));
        write_file(dir / "data.bin", std::string(5000, 'd'));
        write_file(dir / "notes.txt", std::string("notes\n"));
        write_file(dir / "setup.toml",
                   std::string("title = \"Reading\"\n"
                               "[[file]]\nsource = \"readme.txt\"\n"
                               "[[file]]\nsource = \"data.bin\"\nname = \"DATA.DAT\"\n"
                               "[[file]]\nsource = \"notes.txt\"\n"));
        ProgramRun packed =
            vantrel({"pack", dir / "setup.toml", "-o", dir / "setup", "--stub", dir / "stub"});
        ASSERT_EQ(packed.exit_status, 0) << packed.err;
    }
    ProgramRun vantrel(std::vector<std::string> arguments, const std::string& input = "") {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.working_directory = dir.path();
        options.input = input;
        return run_program(VANTREL_TOOL, options);
    }
    // The out directory afresh, with an old README.TXT and NOTES.TXT in upper case.
    void fresh_out() {
        std::filesystem::remove_all(dir / "out");
        make_dirs(dir / "out");
        write_file(dir / "out/README.TXT", std::string("old read-me\n"));
        write_file(dir / "out/NOTES.TXT", std::string("old notes\n"));
    }
    std::set<std::string> out_names() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string text_of(const std::string& path) {
        pack::Bytes bytes = read_file(path);
        return std::string(bytes.begin(), bytes.end());
    }
    TempDir dir;
};

} // namespace

// Existing files are found whatever their case, as the installer finds them, and the policy
// decides: never (the default without a terminal) keeps and names them, always replaces them,
// ask reads an answer for each.
TEST_F(Reading, ExistingFilesAreMatchedInAnyCaseAndThePolicyDecides) {
    struct Case {
        std::vector<std::string> options;
        std::string input;
        bool readme_replaced, notes_replaced;
        std::string err; // what standard error says of the kept files, in order
    };
    const std::string kept_readme = "vantrel: " + dir / "out/README.TXT" + " exists and was kept\n";
    const std::string kept_notes = "vantrel: " + dir / "out/NOTES.TXT" + " exists and was kept\n";
    const std::string ask_readme =
        "vantrel: " + dir / "out/README.TXT" + " exists; overwrite it? [Yes/No/Always] ";
    const std::string ask_notes =
        "vantrel: " + dir / "out/NOTES.TXT" + " exists; overwrite it? [Yes/No/Always] ";
    const Case cases[] = {
        {{}, "", false, false, kept_readme + kept_notes},
        {{"--overwrite", "never"}, "", false, false, kept_readme + kept_notes},
        {{"-q"}, "", false, false, ""},
        {{"--overwrite", "always"}, "", true, true, ""},
        {{"-y"}, "", true, true, ""},
        {{"--overwrite", "ask"}, "y\nn\n", true, false, ask_readme + ask_notes + kept_notes},
        {{"--overwrite", "ask"}, "no\nYES\n", false, true, ask_readme + kept_readme + ask_notes},
        {{"--overwrite", "ask"}, "maybe\na\n", true, true, ask_readme + ask_readme},
        // The end of input keeps this file and every later one without asking again.
        {{"--overwrite", "ask"}, "", false, false, ask_readme + "\n" + kept_readme + kept_notes},
    };
    for (const Case& c : cases) {
        fresh_out();
        std::vector<std::string> arguments = {"extract", dir / "setup", "-d", dir / "out"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        std::string shown = c.options.empty() ? "(default)" : c.options[0];
        if (c.options.size() > 1) shown += " " + c.options[1] + " <<< " + c.input;
        ProgramRun run = vantrel(arguments, c.input);
        EXPECT_EQ(run.exit_status, 0) << shown << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << shown;
        // No second file beside one that differs only in case.
        EXPECT_EQ(out_names(), (std::set<std::string>{"README.TXT", "NOTES.TXT", "data.dat"}))
            << shown;
        EXPECT_EQ(text_of(dir / "out/README.TXT"),
                  c.readme_replaced ? "the new read-me\n" : "old read-me\n")
            << shown;
        EXPECT_EQ(text_of(dir / "out/NOTES.TXT"), c.notes_replaced ? "notes\n" : "old notes\n")
            << shown;
        EXPECT_EQ(text_of(dir / "out/data.dat"), std::string(5000, 'd')) << shown;
    }
}

// The name lookup is the installer's, whose run clears a temporary file that a stopped run of
// its own left where it writes: extract leaves every entry it did not make as it found it.
TEST_F(Reading, ExtractLeavesAStoppedInstallersTemporaryFileAlone) {
    fresh_out();
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string leftover = ".vantrel-" + std::to_string(gone) + "-1";
    write_file(dir / ("out/" + leftover), std::string("half"));
    ProgramRun run = vantrel({"extract", dir / "setup", "-d", dir / "out", "-y"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(out_names(),
              (std::set<std::string>{"README.TXT", "NOTES.TXT", "data.dat", leftover}));
    EXPECT_EQ(text_of(dir / "out/README.TXT"), "the new read-me\n");
}

// On a terminal the default is to ask.
TEST_F(Reading, OnATerminalItAsks) {
    fresh_out();
    // script(1) gives the tool a real pseudo-terminal; its input is the answers.
    std::string command = "printf 'n\\ny\\n' | script -qec \"" + std::string(VANTREL_TOOL) +
                          " extract " + dir / "setup" + " -d " + dir / "out" + "\" " +
                          dir / "typescript" + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string shown = text_of(dir / "typescript");
    EXPECT_NE(shown.find("README.TXT exists; overwrite it? [Yes/No/Always]"), std::string::npos)
        << shown;
    EXPECT_EQ(text_of(dir / "out/README.TXT"), "old read-me\n");
    EXPECT_EQ(text_of(dir / "out/NOTES.TXT"), "notes\n");
}

// Names select files as DOS compares names, globs included; a name that selects nothing is an
// error before anything is written.
TEST_F(Reading, NamedFilesAlone) {
    struct Case {
        std::vector<std::string> names;
        std::set<std::string> written;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"readme.txt"}, {"readme.txt"}, 0, ""},
        {{"*.dat"}, {"data.dat"}, 0, ""},
        {{"DATA.DAT", "n?tes.*"}, {"data.dat", "notes.txt"}, 0, ""},
        {{"[rn]*"}, {"readme.txt", "notes.txt"}, 0, ""},
        {{"*"}, {"readme.txt", "data.dat", "notes.txt"}, 0, ""},
        {{"readme.txt", "missing.txt", "*.exe"},
         {},
         1,
         "vantrel: no file of " + dir / "setup" + " is named missing.txt\nvantrel: no file of " +
             dir / "setup" + " is named *.exe\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> arguments = {"extract", dir / "setup"};
        arguments.insert(arguments.end(), c.names.begin(), c.names.end());
        arguments.insert(arguments.end(), {"-d", dir / "out"});
        ProgramRun run = vantrel(arguments);
        EXPECT_EQ(run.exit_status, c.status) << c.names[0];
        EXPECT_EQ(run.err, c.err) << c.names[0];
        std::set<std::string> written;
        if (std::filesystem::exists(dir / "out")) written = out_names();
        EXPECT_EQ(written, c.written) << c.names[0];
    }
}

// -c writes exactly the one file's bytes, and nothing else, to standard output.
TEST_F(Reading, OneFileToStandardOutput) {
    ProgramRun run = vantrel({"extract", "-c", dir / "setup", "Data.Dat"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(5000, 'd'));
    EXPECT_EQ(run.err, "");
    const std::pair<std::vector<std::string>, int> wrong[] = {
        {{"extract", "-c", dir / "setup", "*.TXT"}, 1},               // two files
        {{"extract", "-c", dir / "setup"}, 2},                        // none named
        {{"extract", "-c", dir / "setup", "A.TXT", "B.TXT"}, 2},      // two named
        {{"extract", "-c", dir / "setup", "DATA.DAT", "-d", "x"}, 2}, // and a directory
    };
    // Neither -c nor -d extracts into the current directory (the test of the writing commands).
    for (const auto& [arguments, status] : wrong) {
        ProgramRun refused = vantrel(arguments);
        EXPECT_EQ(refused.exit_status, status) << arguments.back();
        EXPECT_EQ(refused.out, "") << arguments.back();
        EXPECT_NE(refused.err, "") << arguments.back();
    }
    EXPECT_NE(vantrel({"extract", "-c", dir / "setup", "*.TXT"}).err.find("names 2 files"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

// -q is taken after the command as before it; a command that does not exist is named.
TEST_F(Reading, QuietAnywhereAndUnknownCommandsNamed) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-q", "test", dir / "setup"},
             {"test", "-q", dir / "setup"},
             {"test", dir / "setup", "--quiet"},
             {"extract", dir / "setup", "-d", dir / "out", "-q"}}) {
        ProgramRun run = vantrel(arguments);
        EXPECT_EQ(run.exit_status, 0) << arguments[1] << run.err;
        EXPECT_EQ(run.out, "") << arguments[1];
    }
    for (const std::string command : {"pak", "extrakt", "setup"}) {
        ProgramRun run = vantrel({"-q", command, dir / "setup"});
        EXPECT_EQ(run.exit_status, 2) << command;
        EXPECT_EQ(run.err, "vantrel: no command '" + command + "'; try vantrel --help\n");
    }
}

// A header's overwrite mode that is none of never, always and ask is named by list, and fails
// test, as does a record whose name the installer would refuse; the rest is still tested.
TEST_F(Reading, ListAndTestNameWhatTheInstallerWouldNotTake) {
    const pack::Bytes good = read_file(dir / "setup");
    const std::string text(good.begin(), good.end());
    const std::size_t header = text.find("$$$V_START$$$") + 13;
    const std::size_t data_record = text.find("DATA.DAT");
    struct Case {
        std::uint16_t mode;
        std::string name; // for DATA.DAT, in its 13 bytes
        std::string listed, err;
    };
    const Case cases[] = {
        {2, "DATA.DAT", "Overwrite:   ask\n", ""},
        {3, "DATA.DAT", "Overwrite:   unknown (3); the installer asks, as for \"ask\"\n",
         "vantrel: the overwrite mode is unknown (3); the installer asks, as for \"ask\"\n"},
        {0x100, "DATA.DAT", "Overwrite:   unknown (256); the installer asks, as for \"ask\"\n",
         "vantrel: the overwrite mode is unknown (256); the installer asks, as for \"ask\"\n"},
        {2, "..\\DATA.DAT", "Overwrite:   ask\n",
         "vantrel: \"..\\DATA.DAT\" is not a valid file name and would not be installed\n"},
        {2, "DA TA.DAT", "Overwrite:   ask\n",
         "vantrel: \"DA TA.DAT\" is not a valid file name and would not be installed\n"},
    };
    for (const Case& c : cases) {
        pack::Bytes changed = good;
        changed[header + 480] = std::uint8_t(c.mode);
        changed[header + 481] = std::uint8_t(c.mode >> 8);
        std::fill_n(changed.begin() + std::ptrdiff_t(data_record), 13, 0);
        std::copy(c.name.begin(), c.name.end(), changed.begin() + std::ptrdiff_t(data_record));
        write_file(dir / "changed", resealed(changed));
        ProgramRun listed = vantrel({"list", dir / "changed"});
        EXPECT_EQ(listed.exit_status, 0) << c.name;
        EXPECT_NE(listed.out.find(c.listed), std::string::npos) << listed.out;
        ProgramRun tested = vantrel({"test", dir / "changed"});
        EXPECT_EQ(tested.exit_status, c.err.empty() ? 0 : 1) << c.mode << " " << c.name;
        EXPECT_EQ(tested.err, c.err) << c.mode << " " << c.name;
        // The other files are decoded all the same.
        EXPECT_NE(tested.out.find("README.TXT    ok\n"), std::string::npos) << tested.out;
        EXPECT_NE(tested.out.find("NOTES.TXT     ok\n"), std::string::npos) << tested.out;
    }
}

// A device's name is refused where it would be written: extract passes over it, import refuses
// the archive.
TEST_F(Reading, DeviceNamesAreNeitherExtractedNorImported) {
    pack::Bytes good = read_file(dir / "setup");
    const std::string text(good.begin(), good.end());
    const std::size_t data_record = text.find("DATA.DAT");
    std::fill_n(good.begin() + std::ptrdiff_t(data_record), 13, 0);
    std::copy_n("Com1.Dat", 8, good.begin() + std::ptrdiff_t(data_record));
    write_file(dir / "device", resealed(good));
    ProgramRun run = vantrel({"extract", dir / "device", "-d", dir / "out"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "vantrel: \"Com1.Dat\" is not a valid file name and was not extracted\n");
    EXPECT_EQ(out_names(), (std::set<std::string>{"readme.txt", "notes.txt"}));
    ProgramRun tested = vantrel({"test", dir / "device"});
    EXPECT_EQ(tested.exit_status, 1);
    EXPECT_EQ(tested.err,
              "vantrel: \"Com1.Dat\" is not a valid file name and would not be installed\n");

    make_dirs(dir / "lzh");
    write_file(dir / "lzh/nul.txt", std::string(100, 'n'));
    ASSERT_EQ(
        std::system(
            ("cd '" + dir / "lzh" + "' && jlha ao5q nul.lzh nul.txt >/dev/null 2>&1").c_str()),
        0);
    // A payload of DOS names takes no device's name; one of Linux names keeps it as its Linux
    // name, which DOS installs as its alias.
    write_file(dir / "dos.toml", std::string("title = \"T\"\nnames = \"dos\"\n"));
    ProgramRun imported = vantrel({"import", dir / "lzh/nul.lzh", "-o", dir / "imported",
                                   "--manifest", dir / "dos.toml", "--stub", dir / "stub"});
    EXPECT_EQ(imported.exit_status, 1);
    EXPECT_EQ(imported.err,
              "vantrel: \"nul.txt\" is a DOS device's name; DOS would open the device\n");
    EXPECT_FALSE(file_exists(dir / "imported"));
    imported = vantrel({"import", dir / "lzh/nul.lzh", "-o", dir / "imported", "--manifest",
                        dir / "setup.toml", "--stub", dir / "stub"});
    EXPECT_EQ(imported.exit_status, 0) << imported.err;
    EXPECT_EQ(vantrel({"list", dir / "imported"}).out, "nul.txt\n");
    ProgramRun aliases = vantrel({"list", "-l", dir / "imported"});
    EXPECT_NE(aliases.out.find(" nul.txt\n"), std::string::npos) << aliases.out;
}

// test, extract and import decode a file chunk by chunk: 128 MiB of zeros (a stream of a few
// hundred KB) in a process allowed 64 MB.
TEST_F(Reading, LargeFilesAreDecodedInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
    const off_t size = off_t(128) << 20;
    write_file(dir / "zeros.bin", std::string());
    ASSERT_EQ(truncate((dir / "zeros.bin").c_str(), size), 0);
    write_file(dir / "texts.toml", std::string("title = \"Big\"\n"));
    write_file(dir / "big.toml",
               std::string("title = \"Big\"\n[[file]]\nsource = \"zeros.bin\"\n"));
    ASSERT_EQ(
        vantrel({"pack", dir / "big.toml", "-o", dir / "big", "--stub", dir / "stub"}).exit_status,
        0);
    ASSERT_EQ(vantrel({"export", dir / "big", "-o", dir / "big.lzh"}).exit_status, 0);
    std::filesystem::remove(dir / "zeros.bin");
    const std::vector<std::string> commands[] = {
        {"test", dir / "big"},
        {"extract", dir / "big", "-d", dir / "out"},
        {"import", dir / "big.lzh", "-o", dir / "again", "--manifest", dir / "texts.toml", "--stub",
         dir / "stub"},
    };
    for (const std::vector<std::string>& arguments : commands) {
        ProgramOptions options;
        options.arguments = arguments;
        options.working_directory = dir.path();
        options.memory_limit = 64 << 20;
        ProgramRun run = run_program(VANTREL_TOOL, options);
        EXPECT_EQ(run.exit_status, 0) << arguments[0] << ": " << run.err;
    }
    struct stat info;
    ASSERT_EQ(stat((dir / "out/zeros.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, size);
    ASSERT_EQ(stat((dir / "again").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, off_t(read_file(dir / "big").size()));
}

// Where a name comes from the payload, it never leads into a device or a FIFO, even with -y:
// such an entry is refused and left as it is, and nothing waits for a reader.
TEST_F(Reading, ExtractNeverWritesIntoADeviceOrAFifo) {
    make_dirs(dir / "out");
    ASSERT_EQ(mkfifo((dir / "out/README.TXT").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / "out/notes.txt").c_str()), 0);
    ProgramRun run = vantrel({"extract", dir / "setup", "-y", "-d", dir / "out"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "vantrel: cannot write " + dir / "out/README.TXT" +
                           ": it is not a regular file\nvantrel: cannot write " +
                           dir / "out/notes.txt" + ": it is not a regular file\n");
    struct stat info;
    ASSERT_EQ(lstat((dir / "out/README.TXT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(lstat((dir / "out/notes.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(text_of(dir / "out/data.dat"), std::string(5000, 'd'));
}

// The installer is read where each record and stream lies, through a window smaller than it:
// records that straddle the window's edges and a stream longer than the window come out whole.
TEST_F(Reading, FilesAcrossTheReadWindowComeOutWhole) {
    std::mt19937 random(20);
    std::string manifest = "title = \"Window\"\n";
    std::vector<std::pair<std::string, pack::Bytes>> files;
    make_dirs(dir / "src");
    for (int i = 0; i < 120; ++i) {
        // Random bytes do not compress: each stream is as long as its file.
        pack::Bytes bytes(i == 60 ? 300000 : 500 + random() % 3000);
        for (std::uint8_t& b : bytes) b = std::uint8_t(random());
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.BIN", i);
        write_file(dir / ("src/" + std::string(name)), bytes);
        manifest += "[[file]]\nsource = \"src/" + std::string(name) + "\"\n";
        files.emplace_back(name, bytes);
    }
    write_file(dir / "window.toml", manifest);
    ASSERT_EQ(vantrel({"pack", dir / "window.toml", "-o", dir / "window", "--stub", dir / "stub"})
                  .exit_status,
              0);
    ProgramRun run = vantrel({"extract", dir / "window", "-q", "-d", dir / "out"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(out_names().size(), files.size());
    for (const auto& [name, bytes] : files) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(read_file(dir / ("out/" + lower)), bytes) << name;
    }
    ProgramRun one = vantrel({"extract", "-c", dir / "window", "F060.BIN"});
    ASSERT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(pack::Bytes(one.out.begin(), one.out.end()), files[60].second);
}

// An installer cut short anywhere is named so before anything is written, and what stood in the
// directory stays.
TEST_F(Reading, AnInstallerCutShortWritesNothing) {
    const pack::Bytes whole = read_file(dir / "setup");
    const std::string marker = "$$$V_START$$$";
    const std::size_t header =
        std::size_t(std::search(whole.begin(), whole.end(), marker.begin(), marker.end()) -
                    whole.begin()) +
        marker.size();
    const std::size_t first_record = header + 6486;
    const std::size_t first_stream = first_record + 77;
    const std::size_t first_compressed = whole[first_record + 63] | whole[first_record + 64] << 8;
    const std::size_t second_record = first_stream + 4 + first_compressed;
    const std::pair<std::size_t, std::string> cuts[] = {
        {header + 100, "the payload header is cut short"},
        {first_record + 30, "the payload ends inside a record"},
        {first_stream + 2, "the payload ends inside the stream of README.TXT"},
        {first_stream + 4 + first_compressed / 2,
         "the payload ends inside the stream of README.TXT"},
        {second_record + 77 + 10, "the payload ends inside the stream of DATA.DAT"},
        {whole.size() - 40, "the payload ends inside a record"}, // the end record
    };
    for (const auto& [length, message] : cuts) {
        fresh_out();
        write_file(dir / "cut", pack::Bytes(whole.begin(), whole.begin() + long(length)));
        ProgramRun run = vantrel({"extract", dir / "cut", "-y", "-d", dir / "out"});
        EXPECT_EQ(run.exit_status, 1) << length;
        EXPECT_NE(run.err.find(message), std::string::npos) << length << ": " << run.err;
        EXPECT_EQ(out_names(), (std::set<std::string>{"README.TXT", "NOTES.TXT"})) << length;
        EXPECT_EQ(text_of(dir / "out/README.TXT"), "old read-me\n") << length;
    }
}
