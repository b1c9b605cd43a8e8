// The packing tool as users run it: manifests in real directories, the real binary, and the
// LHA tools reading what it exports.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// The size of a program that begins as an ELF executable does, which is all a stub must show.
pack::Bytes program_bytes(std::size_t size, const std::string& magic = "\x7f"
                                                                       "ELF") {
    // The filler is any byte; the magic is copied over its front without growing the vector, so
    // size must be at least the length of magic. The smallest size used here is 100.
    pack::Bytes bytes(size, 0x90);
    std::copy(magic.begin(), magic.end(), bytes.begin());
    return bytes;
}

// Runs the real tool against files in a directory of its own. GoogleTest builds a new fixture
// object for each test, so dir and stub start afresh and no test sees another's output. Most tests
// write a manifest, pack it to a file under dir and then let list, test or extract read that file
// back.
class Vantrel : public ::testing::Test {
protected:
    // A stand-in stub: the listing, testing and extracting commands never run it.
    void SetUp() override { write_file(stub, program_bytes(16000)); }
    std::vector<std::string> pack_command(const std::string& manifest, const std::string& out,
                                          const std::string& more = "") {
        std::vector<std::string> arguments = {"pack", manifest, "-o", out, "--stub", stub};
        if (!more.empty()) arguments.push_back(more);
        return arguments;
    }
    // Runs the tool with dir as its working directory and hands back its exit status and both
    // output streams. It sets no input, environment or memory limit; a test that needs one of
    // these fills its own ProgramOptions.
    ProgramRun vantrel(std::vector<std::string> arguments) {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.working_directory = dir.path();
        return run_program(VANTREL_TOOL, options);
    }
    // A manifest and its files: a text, a binary, an empty file and a one-byte file.
    std::string sample_manifest(const std::string& extra = "") {
        // The sizes matter to the listing test: 5000 + 30000 + 0 + 1 = 35001 bytes is the total it
        // expects. Change one and that number must follow.
        write_file(dir / "readme.txt", sample_text(5000, 1));
        // The bytes come from a formula, so the file is the same in every run. Byte 100, for
        // example, is 700 ^ 3 = 703, cut to 191. The shifted term changes every 32 bytes, so the
        // pattern does not simply repeat after 256.
        pack::Bytes binary(30000);
        for (std::size_t i = 0; i < binary.size(); ++i)
            binary[i] = std::uint8_t((i * 7) ^ (i >> 5));
        write_file(dir / "data.bin", binary);
        // An empty file has nothing to compress, yet it must still be listed, tested and extracted
        // as a file of 0 bytes.
        write_file(dir / "empty.txt", pack::Bytes{});
        write_file(dir / "one.txt", pack::Bytes{'1'});
        // The installer's closing output is later compared with this text byte for byte, the
        // percent sign and both line ends included.
        write_file(dir / "closing.txt", std::string("Thanks.\nSecond line 100%\n"));
        write_file(dir / "intro.ans", std::string("\x1b[1;33;44mWELCOME\x1b[0m"));
        // extra is put in before the first [[file]], because in TOML a key after a table's heading
        // belongs to that table and would no longer be a field of the manifest itself. The string
        // is raw C++, so the two backslashes reach TOML, which reads them as one: the directory is
        // \SAMPLE.
        std::string manifest = R"(title = "Sample Setup"
default_dir = "\\SAMPLE"
completion_text = "Sample was installed."
failure_text = "Sample was not installed."
overwrite = "always"
intro = "intro.ans"
closing = "closing.txt"
)" + extra + R"(
[[file]]
source = "readme.txt"
description = "Read me"
date = "1995-03-04"
time = "05:06:08"

[[file]]
source = "data.bin"
name = "DATA.DAT"

[[file]]
source = "empty.txt"

[[file]]
source = "one.txt"
)";
        // Each call writes the manifest and its sources again, so a test may call this in a loop
        // with a different extra.
        write_file(dir / "setup.toml", manifest);
        return dir / "setup.toml";
    }
    // Joining with / gives a string, which is why paths made from dir can stand directly among the
    // arguments and in the expected messages.
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string stub = dir / "stub";
};

} // namespace

TEST_F(Vantrel, PackListTestExtract) {
    std::string manifest = sample_manifest();
    ProgramRun packed = vantrel(pack_command(manifest, dir / "setup"));
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    struct stat info;
    ASSERT_EQ(stat((dir / "setup").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    ProgramRun listed = vantrel({"list", dir / "setup"});
    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_NE(listed.out.find("Title:       Sample Setup"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("README.TXT"), std::string::npos);
    EXPECT_NE(listed.out.find("1995-03-04 05:06  Read me"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("DATA.DAT"), std::string::npos);
    EXPECT_NE(listed.out.find("4 files, 35001 bytes"), std::string::npos) << listed.out;

    ProgramRun tested = vantrel({"test", dir / "setup"});
    EXPECT_EQ(tested.exit_status, 0) << tested.err;
    EXPECT_NE(tested.out.find("4 files ok"), std::string::npos);

    ProgramRun extracted = vantrel({"extract", dir / "setup", "-d", dir / "out"});
    EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
    EXPECT_EQ(read_file(dir / "out/readme.txt"), read_file(dir / "readme.txt"));
    EXPECT_EQ(read_file(dir / "out/data.dat"), read_file(dir / "data.bin"));
    EXPECT_EQ(read_file(dir / "out/empty.txt").size(), 0u);
    EXPECT_EQ(read_file(dir / "out/one.txt"), pack::Bytes{'1'});
    // Each takes the disk its bytes need: the space set aside for its size is all used.
    for (const std::string name : {"readme.txt", "data.dat", "empty.txt", "one.txt"}) {
        ASSERT_EQ(stat((dir / ("out/" + name)).c_str(), &info), 0);
        const long long block = std::max<long long>(info.st_blksize, 4096);
        EXPECT_LE(info.st_blocks * 512LL, (info.st_size + block - 1) / block * block) << name;
    }
    ASSERT_EQ(stat((dir / "out/readme.txt").c_str(), &info), 0);
    // Files made as any new file is, not with the temporary's private mode.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    std::tm local{};
    time_t when = info.st_mtime;
    localtime_r(&when, &local);
    EXPECT_EQ(local.tm_year, 95);
    EXPECT_EQ(local.tm_hour, 5);
    EXPECT_EQ(local.tm_sec, 8);

    // The same inputs give the same bytes.
    ASSERT_EQ(vantrel(pack_command(manifest, dir / "again")).exit_status, 0);
    EXPECT_EQ(read_file(dir / "again"), read_file(dir / "setup"));
    ASSERT_EQ(vantrel(pack_command(manifest, dir / "best", "--best")).exit_status, 0);
    EXPECT_EQ(vantrel({"test", dir / "best"}).exit_status, 0);
}

// A record tells what its stream holds, from the pass that packed it: a file the system makes up
// as it is read says it is empty when asked first, and a file of 3 MiB crosses the encoder's
// buffer.
TEST_F(Vantrel, RecordsHoldWhatWasReadNotWhatTheFileSaidBefore) {
    write_file(dir / "big.txt", sample_text(3 << 20, 4));
    const std::string version_file = "title = \"T\"\n[[file]]\nsource = \"/proc/version\"\n";
    write_file(dir / "both.toml", version_file + "[[file]]\nsource = \"big.txt\"\n");
    write_file(dir / "one.toml", version_file);
    struct stat info;
    ASSERT_EQ(stat("/proc/version", &info), 0);
    ASSERT_EQ(info.st_size, 0);
    const pack::Bytes version = read_file("/proc/version");
    ASSERT_GT(version.size(), 0u);
    struct Case {
        std::string manifest, level;
        std::size_t total;
    };
    // --best is slow: only the small file.
    for (const Case& c : {Case{"both.toml", "", version.size() + (3 << 20)},
                          Case{"one.toml", "--best", version.size()}}) {
        ProgramRun packed = vantrel(pack_command(dir / c.manifest, dir / "setup", c.level));
        ASSERT_EQ(packed.exit_status, 0) << packed.err;
        EXPECT_EQ(vantrel({"test", dir / "setup"}).exit_status, 0) << c.level;
        std::filesystem::remove_all(dir / "out");
        ASSERT_EQ(vantrel({"extract", dir / "setup", "-d", dir / "out"}).exit_status, 0);
        EXPECT_EQ(read_file(dir / "out/version"), version) << c.level;
        if (c.total > version.size()) {
            EXPECT_EQ(read_file(dir / "out/big.txt"), read_file(dir / "big.txt"));
            // The space set aside for a file this large is all its bytes' and no more.
            ASSERT_EQ(stat((dir / "out/big.txt").c_str(), &info), 0);
            const long long block = std::max<long long>(info.st_blksize, 4096);
            EXPECT_LE(info.st_blocks * 512LL, (info.st_size + block - 1) / block * block);
        }
        ProgramRun listed = vantrel({"list", dir / "setup"});
        EXPECT_NE(listed.out.find(std::to_string(c.total) + " bytes"), std::string::npos)
            << listed.out;
    }
}

// A source that another program cuts short while it is packed: refused by its name, and no
// installer is written.
TEST_F(Vantrel, ASourceThatShrinksWhileItIsPackedIsRefused) {
    const std::string big = dir / "big.dat";
    {
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0); // 1 GiB of zeros, taking no space
        close(fd);
    }
    write_file(dir / "big.toml", std::string("title = \"Big\"\n[[file]]\nsource = \"big.dat\"\n"));
    const std::vector<std::string> words = pack_command(dir / "big.toml", dir / "setup");
    pid_t pid = fork();
    if (pid == 0) {
        int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(VANTREL_TOOL)};
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(VANTREL_TOOL, argv.data());
        _exit(127);
    }
    // Once the tool reads the source, the source loses all but its first bytes.
    bool reading = false;
    for (int i = 0; i < 20000 && !reading; ++i) {
        std::error_code error;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
            reading = reading || std::filesystem::read_symlink(fd.path(), error) == big;
        if (!reading) usleep(200);
    }
    EXPECT_TRUE(reading);
    ASSERT_EQ(truncate(big.c_str(), 1000), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    pack::Bytes err = read_file(dir / "err");
    EXPECT_NE(std::string(err.begin(), err.end()).find("big.dat shrank from 1073741824 to "),
              std::string::npos)
        << std::string(err.begin(), err.end());
    EXPECT_FALSE(file_exists(dir / "setup"));
}

// On a terminal the bar moves within one large file, not only from file to file.
TEST_F(Vantrel, ProgressOnATerminalMovesWithinAFile) {
    write_file(dir / "big.txt", sample_text(3 << 20, 9));
    write_file(dir / "big.toml", std::string("title = \"T\"\n[[file]]\nsource = \"big.txt\"\n"));
    // script(1) gives the tool a real pseudo-terminal and keeps all it wrote.
    std::string command = "script -qec \"" + std::string(VANTREL_TOOL) + " pack " +
                          dir / "big.toml" + " -o " + dir / "setup" + " --stub " + stub + "\" " +
                          dir / "typescript" + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    pack::Bytes shown = read_file(dir / "typescript");
    std::string text(shown.begin(), shown.end());
    int within = 0;
    for (std::size_t at = text.find("% BIG.TXT"); at != std::string::npos;
         at = text.find("% BIG.TXT", at + 1)) {
        int percent = std::atoi(text.substr(at - 3, 3).c_str());
        within += percent > 0 && percent < 100;
    }
    EXPECT_GE(within, 2) << text;
    EXPECT_EQ(vantrel({"test", dir / "setup"}).exit_status, 0);
}

// Packs under an address space limit that holds the program and its input but not the encoder's
// tables. The failure has to arrive as one plain message naming the file and the level, with no
// output left behind.
TEST_F(Vantrel, PackingShortOfMemorySaysSoAndWritesNothing) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
    // 16 MiB at --best needs over 100 MB of address space; the tool and its input fit in 48 MB.
    write_file(dir / "big.txt", sample_text(16 << 20, 7));
    write_file(dir / "big.toml", std::string(R"(title = "Big"
default_dir = "\\BIG"
completion_text = "Done."
failure_text = "Not done."

[[file]]
source = "big.txt"
)"));
    // Filled by hand because vantrel() has no way to pass a memory limit. 48 << 20 is 50331648
    // bytes.
    ProgramOptions options;
    options.arguments = pack_command(dir / "big.toml", dir / "setup", "--best");
    options.working_directory = dir.path();
    options.memory_limit = 48 << 20;
    ProgramRun run = run_program(VANTREL_TOOL, options);
    EXPECT_NE(run.exit_status, 0);
    // The whole of standard error is compared, so a runtime's own message about an uncaught
    // exception would fail the test too.
    EXPECT_EQ(run.err, "vantrel: not enough memory to compress BIG.TXT at --best\n");
    EXPECT_FALSE(file_exists(dir / "setup"));
}

// Goes past the packing tool and runs its result, with the real stub in front of the payload. It
// checks the text that the installer leaves on standard output and one installed file.
TEST_F(Vantrel, ThePackedInstallerInstalls) {
    // A stub above this limit is refused by pack, as TheStubsSizeRules shows, so without the skip
    // such a build would fail at the pack below.
    if (read_file(VANTREL_SFX).size() > pack::max_stub_size)
        GTEST_SKIP() << "this build's stub (sanitizers) is too large to carry a payload";
    std::string manifest = sample_manifest();
    // Without --stub: the stub of this build.
    ASSERT_EQ(vantrel({"pack", manifest, "-o", dir / "setup"}).exit_status, 0);
    // A second directory stands in for drive C, apart from dir, so an installed file cannot be
    // mistaken for one of the sources.
    TempDir drive;
    ProgramOptions options;
    options.input = " \r";
    // The variable makes the directory the installer's drive C. With the default directory
    // \SAMPLE, DATA.DAT therefore lands in sample/data.dat beneath it.
    options.environment = {"VANTREL_DRIVE_C=" + drive.path()};
    ProgramRun run = run_program(dir / "setup", options);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    // An exact comparison: the completion text after a line break and one space, then the closing
    // text unchanged. The coloured intro must not appear here.
    EXPECT_EQ(run.out, "\n Sample was installed.\nThanks.\nSecond line 100%\n");
    EXPECT_EQ(read_file(drive / "sample/data.dat"), read_file(dir / "data.bin"));
}

TEST_F(Vantrel, ManifestErrorsNameTheFieldAndTheLimit) {
    struct Case {
        std::string manifest;
        std::string message;
    };
    const std::string long80(80, 'x');
    const Case table[] = {
        {"title = \"" + long80 + "\"", "title: 80 characters, at most 79 fit"},
        {"default_dir = \"\\\\" + std::string(55, 'D') + "\"",
         "default_dir: 56 characters, at most 55 fit"},
        {"completion_text = \"" + long80 + "\"", "completion_text: 80 characters, at most 79 fit"},
        {"failure_text = \"" + long80 + "\"", "failure_text: 80 characters, at most 79 fit"},
        // The directory as the installer's prompt will read it after "C:".
        {"default_dir = \"GAMES\"",
         "default_dir: \"GAMES\" must begin with a backslash, such as \"\\GAMES\""},
        {"default_dir = \"C:\\\\GAMES\"", "default_dir: \"C:\\GAMES\" names a drive"},
        {"default_dir = \"\\\\GA*ES\"",
         "default_dir: \"\\GA*ES\" has the level \"GA*ES\", which is not a DOS 8.3 name"},
        {"default_dir = \"\\\\VERYLONGDIRNAME\"", "the level \"VERYLONGDIRNAME\", which is not"},
        {"default_dir = \"\\\\GAMES\\\\..\\\\X\"", "the level \"..\", which is not"},
        {"default_dir = \"\\\\GAMES\\\\\"", "the level \"\", which is not"},
        {"default_dir = \"\\\\A B\"", "the level \"A B\", which is not"},
        // A host path as a shell user gives one, which the installer's screen can show.
        {"destination = \"opt/frob\"", "destination: \"opt/frob\" must begin with /, ~/ or $HOME/"},
        {"destination = \"\"", "destination: \"\" must begin with /, ~/ or $HOME/"},
        {"destination = \"~frob/x\"", "destination: \"~frob/x\" must begin with"},
        {"destination = \"$HOME/$APP\"", "may name no variable but $HOME"},
        {"destination = \"/opt/\u00e9\"", "may hold only printable ASCII characters"},
        {"destination = \"/opt/a\\tb\"", "may hold only printable ASCII characters"},
        {"destination = \"/" + std::string(57, 'd') + "\"",
         "destination: \"/" + std::string(57, 'd') + "\" has 58 characters, at most 57 fit"},
        {"overwrite = \"sometimes\"",
         "overwrite: \"sometimes\" is not \"never\", \"always\" or \"ask\""},
        {"readme = \"..\\\\README.TXT\"", "readme: \"..\\README.TXT\" is not a relative path"},
        {"colour = 3", "colour: not a field of the manifest"},
        {"title = \"\xe2\x82\xac\"", "title: a character that the DOS screen cannot show"},
        {"title = ", "bad.toml:1:9: "},
        {"[[file]]\nsource = \"missing.txt\"",
         "bad.toml:2:1: file 1 (missing.txt): source: cannot read"},
        {"[[file]]\nname = \"A.TXT\"", "bad.toml:1:1: file 1: source: every file needs one"},
        // A payload of DOS names only: by default such names make it one of Linux names.
        {"names = \"dos\"\n[[file]]\nsource = \"a.txt\"\nname = \"TOOLONGNAME.TXT\"",
         "name: \"TOOLONGNAME.TXT\" is not a DOS 8.3 name"},
        {"[[file]]\nsource = \"a.txt\"\nname = \"..\\\\EVIL\"",
         "has a folder that is not DOS 8.3 names"},
        // DOS would open the device of that name, whatever the directory.
        {"names = \"dos\"\n[[file]]\nsource = \"a.txt\"\nname = \"con.txt\"",
         "name: \"con.txt\" is a DOS device's name; DOS would open the device"},
        {"names = \"dos\"\n[[file]]\nsource = \"aux.c\"", "name: \"AUX.C\" is a DOS device's name"},
        {"default_dir = \"\\\\GAMES\\\\NUL\"", "the level \"NUL\", which is not"},
        {"readme = \"PRN.TXT\"", "readme: \"PRN.TXT\" is not a relative path"},
        {"[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"a.txt\"",
         "name: \"A.TXT\" appears twice"},
        {"[[file]]\nsource = \"a.txt\"\ndescription = \"" + std::string(50, 'd') + "\"",
         "bad.toml:1:1: file 1 (a.txt): description: 50 characters, at most 49 fit"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1979-12-31\"",
         "bad.toml:3:1: file 1 (a.txt): date: \"1979-12-31\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\nsize = 3",
         "bad.toml:3:1: file 1 (a.txt): size: not a field of a file"},
        {"[[file]]\nsource = \"a.txt\"\ndate = 1979-12-31",
         "bad.toml:3:1: file 1 (a.txt): date: \"1979-12-31\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\ndate = 10:00:00",
         "bad.toml:3:1: file 1 (a.txt): date: must be a date, such as 1994-06-15"},
        {"[[file]]\nsource = \"a.txt\"\ntime = 1994-06-15",
         "bad.toml:3:1: file 1 (a.txt): time: must be a time, such as 10:00:00"},
        {"[[file]]\nsource = \"a.txt\"\ntime = 25:00:00", "bad.toml:3:10: "}, // not TOML
        {"title = \"" + long80 + "\"", "bad.toml:1:1: title: 80 characters, at most 79 fit"},
        {"colour = 3", "bad.toml:1:1: colour: not a field of the manifest"},
        // An installation needs a title and a file.
        {"title = \"\"\n[[file]]\nsource = \"a.txt\"",
         "bad.toml:1:1: title: the installation needs one, for its screens"},
        {"[[file]]\nsource = \"a.txt\"", "bad.toml: title: the installation needs one"},
        {"title = \"T\"",
         "bad.toml: file: the installation has no files: give a [[file]] or a [[tree]]"},
        // Days that no calendar has, beside the ones that exist (accepted below).
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1995-02-30\"",
         "file 1 (a.txt): date: \"1995-02-30\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1995-02-29\"", "\"1995-02-29\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"2100-02-29\"", "\"2100-02-29\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1995-04-31\"", "\"1995-04-31\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1995-13-01\"", "\"1995-13-01\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1995-00-10\"", "\"1995-00-10\" is not a date"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"2108-01-01\"", "\"2108-01-01\" is not a date"},
        {"closing = \"big.txt\"", "closing: 2000 characters, at most 1999 fit"},
        {"intro = \"/\"", "intro: / is not a file that can be read"}, // found by fuzzing
        {"closing = \"missing.txt\"", "is not a file that can be read"},
        // Found from the sources' sizes, before anything is read: both files are holes.
        {"[[file]]\nsource = \"half1\"\n[[file]]\nsource = \"half2\"",
         "file: the files add up to more than 4 GiB - 1 bytes"},
    };
    write_file(dir / "a.txt", std::string("a"));
    write_file(dir / "aux.c", std::string("int main;"));
    for (const char* half : {"half1", "half2"}) {
        write_file(dir / half, std::string());
        ASSERT_EQ(truncate((dir / half).c_str(), off_t(1) << 31), 0);
    }
    write_file(dir / "big.txt", std::string(2000, 'c'));
    for (const Case& entry : table) {
        write_file(dir / "bad.toml", entry.manifest + "\n");
        ProgramRun run = vantrel(pack_command(dir / "bad.toml", dir / "bad"));
        EXPECT_NE(run.exit_status, 0) << entry.manifest;
        EXPECT_NE(run.err.find(entry.message), std::string::npos) << entry.manifest << "\n"
                                                                  << run.err;
        EXPECT_FALSE(file_exists(dir / "bad")) << entry.manifest;
    }
}

// The host destination travels with the installer: the POSIX installer's --yes installs there.
TEST_F(Vantrel, AHostDestinationReachesTheInstaller) {
    if (read_file(VANTREL_SFX).size() > pack::max_stub_size)
        GTEST_SKIP() << "this build's stub (sanitizers) is too large to carry a payload";
    TempDir home, drive;
    for (const char* destination : {"~/.local/opt/frobctl", "$HOME/frob", ""}) {
        std::string extra = destination[0] != '\0'
                                ? "destination = \"" + std::string(destination) + "\"\n"
                                : std::string();
        ASSERT_EQ(vantrel({"pack", sample_manifest(extra), "-o", dir / "setup"}).exit_status, 0);
        ProgramOptions options;
        options.arguments = {"--yes", "-q"};
        options.environment = {"HOME=" + home.path(), "VANTREL_DRIVE_C=" + drive.path()};
        ProgramRun run = run_program(dir / "setup", options);
        EXPECT_EQ(run.exit_status, 0) << destination << run.err;
        std::string into = std::string(destination) == "$HOME/frob" ? home / "frob"
                           : destination[0] != '\0'                 ? home / ".local/opt/frobctl"
                                                                    : drive / "sample";
        EXPECT_EQ(read_file(into + "/data.dat"), read_file(dir / "data.bin")) << destination;
    }
}

// Tries the stub's size on both sides of the upper limit and well below the lower one. 74988 bytes
// are refused and 74987 taken, while a stub of 100 bytes is filled up so that the payload's marker
// starts at 15001.
TEST_F(Vantrel, TheStubsSizeRules) {
    std::string manifest = sample_manifest();
    write_file(dir / "big-stub", program_bytes(74988));
    ProgramRun run = vantrel({"pack", manifest, "-o", dir / "setup", "--stub", dir / "big-stub"});
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(run.err.find("at most 74987 fit"), std::string::npos) << run.err;
    write_file(dir / "small-stub", program_bytes(100));
    ASSERT_EQ(
        vantrel({"pack", manifest, "-o", dir / "setup", "--stub", dir / "small-stub"}).exit_status,
        0);
    pack::Bytes setup = read_file(dir / "setup");
    // The marker is 13 characters long, hence the range from 15001 to 15014.
    EXPECT_EQ(std::string(setup.begin() + 15001, setup.begin() + 15014), "$$$V_START$$$");
    // Offset 100 is the first byte after the 100 of the small stub.
    EXPECT_EQ(setup[100], 0); // padded with zeros
    // Exactly at the limit, and with the other accepted signature. The test command then has to
    // find the payload behind the largest stub there can be.
    write_file(dir / "edge-stub", program_bytes(74987, "MZ"));
    ASSERT_EQ(
        vantrel({"pack", manifest, "-o", dir / "setup", "--stub", dir / "edge-stub"}).exit_status,
        0);
    EXPECT_EQ(vantrel({"test", dir / "setup"}).exit_status, 0);
}

TEST_F(Vantrel, DestinationsAndDatesThatTheInstallerTakes) {
    write_file(dir / "a.txt", std::string("a"));
    const std::pair<std::string, std::string> cases[] = {
        {"default_dir = \"\\\\GAMES\"", "C:\\GAMES"},
        {"default_dir = \"\\\\games\\\\new\"", "C:\\games\\new"},
        {"default_dir = \"\\\\A.B\\\\TOOLS.OLD\"", "C:\\A.B\\TOOLS.OLD"},
        {"default_dir = \"\\\\\"", "C:\\"},
        {"", "C:"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1996-02-29\"", "1996-02-29"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"2000-02-29\"", "2000-02-29"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"1980-01-01\"", "1980-01-01"},
        {"[[file]]\nsource = \"a.txt\"\ndate = \"2107-12-31\"", "2107-12-31"},
        // TOML's own dates and times, as well as texts.
        {"[[file]]\nsource = \"a.txt\"\ndate = 1996-02-29\ntime = 10:20:30", "1996-02-29 10:20"},
        {"[[file]]\nsource = \"a.txt\"\ndate = 2001-01-01\ntime = \"07:08:00\"",
         "2001-01-01 07:08"},
    };
    for (const auto& [line, shown] : cases) {
        // Every installation has a title and a file.
        const bool has_file = line.find("[[file]]") != std::string::npos;
        write_file(dir / "good.toml", "title = \"T\"\n" + line + "\n" +
                                          (has_file ? "" : "[[file]]\nsource = \"a.txt\"\n"));
        ProgramRun run = vantrel(pack_command(dir / "good.toml", dir / "good"));
        ASSERT_EQ(run.exit_status, 0) << line << "\n" << run.err;
        ProgramRun listed = vantrel({"list", dir / "good"});
        EXPECT_NE(listed.out.find(shown), std::string::npos) << line << "\n" << listed.out;
    }
}

// Reproducible builds: no file is dated after SOURCE_DATE_EPOCH, whatever its source says; a date
// the manifest gives stays as given.
TEST_F(Vantrel, SourceDateEpochClampsTheSourcesDates) {
    write_file(dir / "new.txt", std::string("new"));
    write_file(dir / "old.txt", std::string("old"));
    timespec old_times[2] = {{631152000 + 86400, 0}, {631152000 + 86400, 0}}; // 1990-01-02
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old.txt").c_str(), old_times, 0), 0);
    write_file(dir / "epoch.toml", std::string("title = \"T\"\n[[file]]\nsource = \"new.txt\"\n"
                                               "[[file]]\nsource = \"old.txt\"\n[[file]]\n"
                                               "source = \"new.txt\"\nname = \"GIVEN.TXT\"\n"
                                               "date = 2020-05-05\n"));
    auto packed_with = [&](const std::string& epoch) {
        ProgramOptions options;
        options.arguments = pack_command(dir / "epoch.toml", dir / "setup");
        options.working_directory = dir.path();
        options.environment = {"SOURCE_DATE_EPOCH=" + epoch, "TZ=UTC"};
        return run_program(VANTREL_TOOL, options);
    };
    ProgramRun run = packed_with("946684800"); // 2000-01-01 00:00:00 UTC
    ASSERT_EQ(run.exit_status, 0) << run.err;
    ProgramRun listed = vantrel({"list", dir / "setup"});
    auto line_of = [&](const std::string& name) {
        std::size_t at = listed.out.find("\n" + name + " ");
        return at == std::string::npos
                   ? ""
                   : listed.out.substr(at + 1, listed.out.find('\n', at + 1) - at);
    };
    EXPECT_NE(line_of("NEW.TXT").find("2000-01-01 00:00"), std::string::npos) << listed.out;
    EXPECT_NE(line_of("OLD.TXT").find("1990-01-02 00:00"), std::string::npos) << listed.out;
    EXPECT_NE(line_of("GIVEN.TXT").find("2020-05-05"), std::string::npos) << listed.out;
    for (const std::string bad : {"yesterday", "-5", "12x"}) {
        ProgramRun refused = packed_with(bad);
        EXPECT_EQ(refused.exit_status, 1) << bad;
        EXPECT_EQ(refused.err, "vantrel: SOURCE_DATE_EPOCH: \"" + bad +
                                   "\" is not a number of seconds since 1970\n");
    }
}

TEST_F(Vantrel, EveryManifestErrorIsReportedInOneRun) {
    write_file(dir / "a.txt", std::string("a"));
    write_file(dir / "bad.toml", "title = \"" + std::string(80, 't') + "\"\n" +
                                     "default_dir = \"GAMES\"\ncolour = 3\n"
                                     "[[file]]\nsource = \"missing.txt\"\n"
                                     "[[file]]\nsource = \"a.txt\"\ndate = \"1995-02-30\"\n"
                                     "[[file]]\nsource = \"a.txt\"\n");
    ProgramRun run = vantrel(pack_command(dir / "bad.toml", dir / "bad"));
    EXPECT_EQ(run.exit_status, 1);
    // Each at its place: the file, the line and the column, and which [[file]] it is.
    const std::string at = "vantrel: " + dir / "bad.toml:";
    const std::string expected[] = {
        at + "3:1: colour: not a field of the manifest\n",
        at + "5:1: file 1 (missing.txt): source: cannot read " + dir / "missing.txt" + "\n",
        at + "8:1: file 2 (a.txt): date: \"1995-02-30\" is not a date",
        at + "1:1: title: 80 characters, at most 79 fit\n",
        at + "2:1: default_dir: \"GAMES\" must begin with a backslash",
        at + "9:1: file 3 (a.txt): name: \"A.TXT\" appears twice\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 6) << run.err;
    EXPECT_FALSE(file_exists(dir / "bad"));
}

TEST_F(Vantrel, WhereThePackedResultDiffersFromTheManifestItWarns) {
    write_file(dir / "wide.txt", std::string(100, 'w') + "\nshort\n" + std::string(81, 'x'));
    std::string tall;
    for (int row = 0; row < 30; ++row) tall += "row " + std::to_string(row) + "\r\n";
    write_file(dir / "tall.txt", tall);
    write_file(dir / "music.ans", std::string("\x1b[1mHI\x1b[MFT120 L8 O3 CDE\x0e THERE"));
    write_file(dir / "old.txt", std::string("old"));
    timespec old_times[2] = {{86400 * 365, 0}, {86400 * 365, 0}}; // 1971
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old.txt").c_str(), old_times, 0), 0);
    write_file(dir / "readme.txt", std::string("Caf\xc3\xa9 au lait\n"));
    write_file(dir / "plain.txt", std::string("plain\r\n"));
    // A Ctrl-Z ends the art: what stands after it is lost, unless it is only more of them, or the
    // SAUCE record that belongs there.
    write_file(dir / "eof.txt", std::string("Hello\x1a"
                                            "after"));
    write_file(dir / "eof.ans", std::string("\x1b[1mHI\x1a\x1a"
                                            "SAUCE") +
                                    std::string(123, ' '));
    write_file(dir / "eofend.txt", std::string("Hello\r\n\x1a\x1a"));
    const std::pair<std::string, std::string> cases[] = {
        {"intro = \"eof.txt\"", "warning: intro: the file holds a Ctrl-Z at byte 5, which ends "
                                "the picture: the 5 bytes after it are not drawn"},
        {"intro = \"wide.txt\"", "warning: intro: 2 lines are wider than 80 columns and cut there"},
        {"intro = \"tall.txt\"",
         "warning: intro: the picture goes on below row 25; the screen shows 25 rows"},
        {"intro = \"music.ans\"", "warning: intro: 1 ANSI music sequence is not played"},
        {"[[file]]\nsource = \"old.txt\"",
         "warning: date of OLD.TXT: the source's date is before 1980, which DOS cannot keep; "
         "packed as 1980-01-01 00:00:00"},
        {"[[file]]\nsource = \"plain.txt\"\ntime = \"10:00:01\"",
         "warning: time of PLAIN.TXT: DOS keeps even seconds; 10:00:01 is packed with the "
         "second 0"},
        {"readme = \"README.TXT\"\n[[file]]\nsource = \"readme.txt\"",
         "warning: readme README.TXT is UTF-8 with characters beyond ASCII"},
        // Nothing to say: a tall text whose rows past 25 are blank, a plain read-me, an even time.
        {"intro = \"plain.txt\"\nreadme = \"PLAIN.TXT\"\n[[file]]\nsource = \"plain.txt\"\n"
         "time = \"10:00:02\"",
         ""},
        {"intro = \"eofend.txt\"", ""},
        {"intro = \"eof.ans\"", ""},
    };
    for (const auto& [line, warning] : cases) {
        // Every installation has a title and a file: plain.txt, which gives no warning.
        const bool has_file = line.find("[[file]]") != std::string::npos;
        write_file(dir / "warn.toml", "title = \"T\"\n" + line + "\n" +
                                          (has_file ? "" : "[[file]]\nsource = \"plain.txt\"\n"));
        ProgramRun run = vantrel(pack_command(dir / "warn.toml", dir / "setup"));
        EXPECT_EQ(run.exit_status, 0) << line << "\n" << run.err;
        if (warning.empty())
            EXPECT_EQ(run.err, "") << line;
        else // that warning alone, on one line
            EXPECT_TRUE(run.err.rfind("vantrel: " + warning, 0) == 0 &&
                        std::count(run.err.begin(), run.err.end(), '\n') == 1)
                << line << "\n"
                << run.err;
        std::vector<std::string> quiet = pack_command(dir / "warn.toml", dir / "setup");
        quiet.insert(quiet.begin(), "-q");
        EXPECT_EQ(vantrel(quiet).err, "") << line;
    }
    // The dates as packed.
    write_file(dir / "warn.toml",
               std::string("title = \"T\"\n[[file]]\nsource = \"old.txt\"\n[[file]]\n"
                           "source = \"plain.txt\"\ntime = \"10:00:01\"\n"));
    ASSERT_EQ(vantrel(pack_command(dir / "warn.toml", dir / "setup")).exit_status, 0);
    ASSERT_EQ(vantrel({"extract", dir / "setup", "-d", dir / "out"}).exit_status, 0);
    struct stat info;
    ASSERT_EQ(stat((dir / "out/old.txt").c_str(), &info), 0);
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 80);
    EXPECT_EQ(local.tm_yday, 0);
    ASSERT_EQ(stat((dir / "out/plain.txt").c_str(), &info), 0);
    localtime_r(&info.st_mtime, &local);
    EXPECT_EQ(local.tm_sec, 0);
}

TEST_F(Vantrel, SourcesWithNonAsciiNamesAreReadInAnyLocale) {
    write_file(dir / "caf\xc3\xa9.txt", std::string("coffee"));
    write_file(dir / "na\xc3\xafve.txt", std::string("naive"));
    write_file(dir / "utf.toml",
               std::string("title = \"T\"\n[[file]]\nsource = \"caf\xc3\xa9.txt\"\n"
                           "name = \"CAFE.TXT\"\n"
                           "[[file]]\nsource = \"na\xc3\xafve.txt\"\n"));
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LC_ALL=POSIX"}) {
        ProgramOptions options;
        options.arguments = pack_command(dir / "utf.toml", dir / "setup");
        options.working_directory = dir.path();
        options.environment = {locale};
        ProgramRun run = run_program(VANTREL_TOOL, options);
        ASSERT_EQ(run.exit_status, 0) << locale << ": " << run.err;
        ASSERT_EQ(vantrel({"extract", dir / "setup", "-d", dir / "out"}).exit_status, 0);
        EXPECT_EQ(read_file(dir / "out/cafe.txt"), read_file(dir / "caf\xc3\xa9.txt")) << locale;
        // The default name is the source's in code page 437: i with diaeresis is 0x8B.
        ProgramRun listed = vantrel({"list", dir / "setup"});
        EXPECT_NE(listed.out.find("NA\xc3\xafVE.TXT"), std::string::npos) << listed.out;
    }
    write_file(dir / "euro\xe2\x82\xac.txt", std::string("euro"));
    write_file(
        dir / "euro.toml",
        std::string(
            "title = \"T\"\nnames = \"dos\"\n[[file]]\nsource = \"euro\xe2\x82\xac.txt\"\n"));
    ProgramRun run = vantrel(pack_command(dir / "euro.toml", dir / "setup2"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("has no DOS form; give the file a name"), std::string::npos) << run.err;
}

// A stub must begin as an ELF or MZ program and must not already carry a payload. An empty message
// in the table marks a file that has to be accepted.
TEST_F(Vantrel, WhatIsNotAStubIsRefused) {
    std::string manifest = sample_manifest();
    // A finished installer passes the test for a program, so it has to be recognised by the
    // payload it holds.
    ASSERT_EQ(vantrel(pack_command(manifest, dir / "installer")).exit_status, 0);
    write_file(dir / "passwd", std::string("root:x:0:0:root:/root:/bin/bash\n"));
    write_file(dir / "empty", std::string());
    write_file(dir / "zm.exe", program_bytes(20000, "ZM"));
    const std::pair<std::string, std::string> cases[] = {
        {dir / "passwd", "is not a program (neither an ELF nor an MZ executable)"},
        {manifest, "is not a program (neither an ELF nor an MZ executable)"},
        {dir / "empty", "is not a program (neither an ELF nor an MZ executable)"},
        {dir / "installer", "already holds an installation payload: it is an installer, not a "
                            "stub; name vantrel-sfx or vantrel-sfx.exe"},
        {dir / "zm.exe", ""}, // DOS loads an image that begins "ZM" as one that begins "MZ"
        {stub, ""},
    };
    for (const auto& [path, message] : cases) {
        // Removed before each case, so that the check for no output cannot trip over a file left
        // by an earlier, accepted stub.
        std::filesystem::remove(dir / "setup");
        ProgramRun run = vantrel({"pack", manifest, "-o", dir / "setup", "--stub", path});
        if (message.empty()) {
            EXPECT_EQ(run.exit_status, 0) << path << ": " << run.err;
            continue;
        }
        EXPECT_EQ(run.exit_status, 1) << path;
        EXPECT_EQ(run.err, "vantrel: the stub " + path + " " + message + "\n");
        EXPECT_FALSE(file_exists(dir / "setup")) << path;
    }
    // The stub of this build must pass its own check, unless the build has made it too large to
    // carry a payload.
    if (read_file(VANTREL_SFX).size() <= pack::max_stub_size) {
        ProgramRun run = vantrel({"pack", manifest, "-o", dir / "setup", "--stub", VANTREL_SFX});
        EXPECT_EQ(run.exit_status, 0) << run.err;
    }
}

// Builds records with extreme sizes directly, without real files, and checks that each description
// still starts under its heading.
TEST_F(Vantrel, ListColumnsHoldEverySizeARecordCanGive) {
    pack::HeaderFields header = sample_header();
    std::vector<pack::EntryRecord> entries(4);
    // The first size is the largest that 32 bits hold, ten digits wide. The third, 1 byte with a
    // stream of 2000, is a ratio of 200000 per cent, which the column shows as >999%. The last is
    // 0, by which no ratio can be divided.
    const std::uint32_t sizes[] = {4294967295u, 1000000000u, 1, 0};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = "F" + std::to_string(i) + ".BIN";
        entries[i].description = "d" + std::to_string(i);
        entries[i].uncompressed_size = sizes[i];
        // The streams are plain zeros with no relation to the sizes claimed, and list is still
        // expected to end with 0.
        entries[i].stream = pack::Bytes(i == 2 ? 2000 : 3, 0);
    }
    write_file(dir / "big", image_with_payload(20000, pack::payload_bytes(header, entries)));
    ProgramRun run = vantrel({"list", dir / "big"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::size_t heading = run.out.find("Name ");
    ASSERT_NE(heading, std::string::npos);
    // The heading is cut out from its first column to its line end, so offsets in it can be
    // compared directly with offsets in the rows below, which are cut from the file's name
    // onwards.
    std::string line = run.out.substr(heading, run.out.find('\n', heading) - heading);
    const std::size_t description = line.find("Description");
    EXPECT_NE(run.out.find("4294967295"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(">999%"), std::string::npos) << run.out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t at = run.out.find("F" + std::to_string(i) + ".BIN");
        ASSERT_NE(at, std::string::npos);
        std::string row = run.out.substr(at, run.out.find('\n', at) - at);
        // The search includes the blank before the description, so 1 is added to reach its first
        // letter.
        EXPECT_EQ(row.find(" d" + std::to_string(i)) + 1, description) << "\n"
                                                                       << line << "\n"
                                                                       << row;
        // Each description is two characters long, so the row must end right behind it with no
        // trailing blanks.
        EXPECT_EQ(row.size(), description + 2) << row;
    }
}

// Every export must satisfy each of the three LHA readers: listed whole, tested, extracted to the
// same bytes and dates. jlha does not set dates when it extracts, so its listing shows them.
TEST_F(Vantrel, ExportedArchivesReadWithLhasa7ZipAndJlha) {
    ASSERT_EQ(vantrel(pack_command(sample_manifest(), dir / "setup")).exit_status, 0);
    ASSERT_EQ(vantrel({"export", dir / "setup", "-o", dir / "files.lzh"}).exit_status, 0);
    const std::string archive = " " + dir / "files.lzh";
    auto output_of = [&](const std::string& command) {
        std::string out;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        char buffer[4096];
        for (std::size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        int status = pipe == nullptr ? -1 : pclose(pipe);
        return std::make_pair(status, out);
    };
    const char* names[] = {"README.TXT", "DATA.DAT", "EMPTY.TXT", "ONE.TXT"};
    for (const std::string lister : {"lhasa v", "7z l", "jlha v"}) {
        auto [status, out] = output_of(lister + archive);
        EXPECT_EQ(status, 0) << lister << "\n" << out;
        for (std::string name : names) {
            if (lister == "lhasa v")
                for (char& c : name) c = char(std::tolower(c)); // lhasa lowers MS-DOS names
            EXPECT_NE(out.find(name), std::string::npos) << lister << ": " << name << "\n" << out;
        }
        if (lister == "jlha v") { // its stamp: day and year for an old date
            EXPECT_NE(out.find("Mar 04  1995 README.TXT"), std::string::npos) << out;
        }
    }
    for (const std::string tester : {"lhasa t", "7z t", "jlha t"}) {
        auto [status, out] = output_of(tester + archive);
        EXPECT_EQ(status, 0) << tester << "\n" << out;
        EXPECT_EQ(out.find("rror"), std::string::npos) << tester << "\n" << out;
    }
    // Not a structured binding: clang before 16 cannot capture one in the lambda below.
    const std::string jlha_out = output_of("jlha t" + archive).second;
    EXPECT_EQ(std::count_if(names, names + 4,
                            [&](const char* name) {
                                return jlha_out.find(std::string(name) + "\t- Tested") !=
                                       std::string::npos;
                            }),
              4)
        << jlha_out;
    std::filesystem::create_directory(dir / "jlha");
    for (const std::string& command :
         {"lhasa xqfw=" + dir / "lhasa" + archive, "7z x -y -bso0 -bsp0 -o" + dir / "7z" + archive,
          "cd " + dir / "jlha" + " && jlha xq" + archive}) {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    // lhasa writes the names of MS-DOS members in lower case, 7-Zip and jlha as stored.
    auto restored_path = [&](const std::string& tool, std::string name) {
        std::string upper = dir / (tool + "/" + name);
        for (char& c : name) c = char(std::tolower(c));
        return file_exists(upper) ? upper : dir / (tool + "/" + name);
    };
    for (const std::string tool : {"lhasa", "7z", "jlha"}) {
        EXPECT_EQ(read_file(restored_path(tool, "README.TXT")), read_file(dir / "readme.txt"))
            << tool;
        EXPECT_EQ(read_file(restored_path(tool, "DATA.DAT")), read_file(dir / "data.bin")) << tool;
        EXPECT_EQ(read_file(restored_path(tool, "ONE.TXT")), pack::Bytes{'1'}) << tool;
        EXPECT_EQ(read_file(restored_path(tool, "EMPTY.TXT")).size(), 0u) << tool;
        if (tool == "jlha") continue;
        struct stat info;
        ASSERT_EQ(stat(restored_path(tool, "README.TXT").c_str(), &info), 0);
        std::tm local{};
        localtime_r(&info.st_mtime, &local);
        EXPECT_EQ(local.tm_year, 95) << tool;
        EXPECT_EQ(local.tm_mon, 2) << tool;
        EXPECT_EQ(local.tm_mday, 4) << tool;
        EXPECT_EQ(local.tm_hour, 5) << tool;
        EXPECT_EQ(local.tm_min, 6) << tool;
        EXPECT_EQ(local.tm_sec, 8) << tool;
    }
}

// Packs two texts with jlha, imports the archive and extracts the installer again. The manifest
// supplies just the title and the directory; the files come from the archive.
TEST_F(Vantrel, ImportTakesLh5StreamsAsTheyAre) {
    write_file(dir / "texts.toml",
               std::string("title = \"Imported\"\ndefault_dir = \"\\\\IMP\"\n"));
    write_file(dir / "a.txt", sample_text(20000, 3));
    write_file(dir / "b.txt", sample_text(9000, 4));
    // The shell changes into dir first so that the archive stores bare names; with full paths the
    // members would bring folders along.
    ASSERT_EQ(
        std::system(
            ("cd '" + dir.path() + "' && jlha ao5q made.lzh a.txt b.txt >/dev/null 2>&1").c_str()),
        0);
    ProgramRun run = vantrel({"import", dir / "made.lzh", "-o", dir / "setup", "--manifest",
                              dir / "texts.toml", "--stub", stub});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(vantrel({"test", dir / "setup"}).exit_status, 0);
    ASSERT_EQ(vantrel({"extract", dir / "setup", "-d", dir / "out"}).exit_status, 0);
    // sample_text gives the same text for the same arguments, so it can simply be made again for
    // the comparison.
    EXPECT_EQ(read_file(dir / "out/a.txt"), sample_text(20000, 3));
    EXPECT_EQ(read_file(dir / "out/b.txt"), sample_text(9000, 4));
}

TEST_F(Vantrel, ImportOfTheRealArchivesAndRefusalOfHostileOnes) {
    write_file(dir / "texts.toml", std::string("title = \"Imported\"\n"));
    DIR* corpus = opendir(LZH_CORPUS);
    ASSERT_NE(corpus, nullptr);
    int imported = 0, refused = 0, flattened = 0;
    while (dirent* entry = readdir(corpus)) {
        std::string name = entry->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".lzh") continue;
        ProgramRun run = vantrel({"import", std::string(LZH_CORPUS) + "/" + name, "-o",
                                  dir / "setup", "--manifest", dir / "texts.toml", "--stub", stub});
        // Hostile archives are refused, or neutralised: a link left out with a warning that
        // names it, its files in a real folder of the destination.
        const std::map<std::string, std::string> hostile = {
            {"regression__abspath.lzh", "leaves the archive's directory"},
            {"regression__badterm.lzh", "leaves the archive's directory"},
            {"regression__dotdot.lzh", "leaves the archive's directory"},
            {"regression__truncated.lzh", "is cut short"},
        };
        const std::map<std::string, std::string> neutralised = {
            {"regression__symlink1.lzh", "FOO.TXT "},
            {"regression__symlink2.lzh", "ETC\\PASSWD "},
            {"regression__symlink3.lzh", "ETC\\PASSWD "},
            {"regression__unixsep.lzh", "SUBDIR\\SUBDIR2\\HELLO.TXT "},
        };
        // Nothing from the archive reaches the terminal as a control byte.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << name;
        if (hostile.count(name)) {
            EXPECT_NE(run.exit_status, 0) << name;
            EXPECT_NE(run.err.find(hostile.at(name)), std::string::npos) << name << run.err;
            ++refused;
            continue;
        }
        // A folder that is no DOS name (a Mac's "Mounted Volume") is refused with the way out,
        // which then imports the archive flat.
        if (run.exit_status != 0 &&
            run.err.find("--flatten puts every file at the top") != std::string::npos) {
            run = vantrel({"import", std::string(LZH_CORPUS) + "/" + name, "-o", dir / "setup",
                           "--manifest", dir / "texts.toml", "--stub", stub, "--flatten"});
            ++flattened;
        }
        EXPECT_EQ(run.exit_status, 0) << name << ": " << run.err;
        EXPECT_EQ(vantrel({"test", dir / "setup"}).exit_status, 0) << name;
        if (neutralised.count(name)) {
            EXPECT_NE(vantrel({"list", dir / "setup"}).out.find("\n" + neutralised.at(name)),
                      std::string::npos)
                << name;
            bool link = name.find("symlink") != std::string::npos;
            EXPECT_EQ(run.err.find("is a symbolic link, which an installer cannot hold") !=
                          std::string::npos,
                      link)
                << name << run.err;
            ++refused;
            continue;
        }
        ++imported;
    }
    closedir(corpus);
    EXPECT_GE(imported, 35);
    EXPECT_EQ(refused, 8);
    // tascal_lha_051h's Mac folder "Mounted Volume" is kept as a Linux name: none is refused.
    EXPECT_EQ(flattened, 0);
}

// Each command is pointed at one of its own inputs as the output: manifest, source, intro, closing
// text, stub, installer or archive. It must refuse and leave that file byte for byte as it was.
TEST_F(Vantrel, AnOutputThatIsAlsoAnInputIsRefusedAndTheInputKept) {
    std::string manifest = sample_manifest();
    ASSERT_EQ(vantrel(pack_command(manifest, dir / "setup")).exit_status, 0);
    ASSERT_EQ(vantrel({"export", dir / "setup", "-o", dir / "made.lzh"}).exit_status, 0);
    write_file(dir / "texts.toml", std::string("title = \"Imported\"\nintro = \"intro.ans\"\n"));
    // The installer under the name of a file it holds, extracted beside itself.
    ASSERT_EQ(vantrel(pack_command(manifest, dir / "data.dat")).exit_status, 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string kept;
    };
    // Builds an import with everything fixed but the output. The manifest names intro.ans, which
    // makes that file an input of the import as well.
    auto import = [&](const std::string& out) {
        return std::vector<std::string>{"import",     dir / "made.lzh",   "-o",     out,
                                        "--manifest", dir / "texts.toml", "--stub", stub};
    };
    const Case cases[] = {
        {pack_command(manifest, manifest), manifest},
        {pack_command(manifest, dir / "data.bin"), dir / "data.bin"},
        {pack_command(manifest, dir / "intro.ans"), dir / "intro.ans"},
        {pack_command(manifest, dir / "closing.txt"), dir / "closing.txt"},
        {pack_command(manifest, stub), stub},
        {pack_command(manifest, dir / "./sub/../readme.txt"), dir / "readme.txt"},
        {{"export", dir / "setup", "-o", dir / "setup"}, dir / "setup"},
        {import(dir / "made.lzh"), dir / "made.lzh"},
        {import(dir / "texts.toml"), dir / "texts.toml"},
        {import(dir / "intro.ans"), dir / "intro.ans"},
        {import(stub), stub},
        // -y: the sources beside it are replaced, as they would be without the refused one.
        {{"extract", dir / "data.dat", "-y", "-d", dir.path()}, dir / "data.dat"},
    };
    // One case reaches readme.txt through sub/.., and the system resolves such a path only when
    // sub exists. It shows that files are compared, not the spelling of their paths.
    std::filesystem::create_directory(dir / "sub");
    for (const Case& c : cases) {
        std::string shown = c.arguments[0] + " -> " + c.kept;
        // Read anew for each case and just before the command, so the comparison covers this
        // command alone.
        pack::Bytes before = read_file(c.kept);
        ProgramRun run = vantrel(c.arguments);
        EXPECT_EQ(run.exit_status, 1) << shown;
        EXPECT_NE(run.err.find("which this command reads; name another output"), std::string::npos)
            << shown << ": " << run.err;
        EXPECT_EQ(read_file(c.kept), before) << shown;
    }
    // A refused command must not leave its temporary file behind either; such names contain
    // .vantrel-.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".vantrel-"), std::string::npos) << entry.path();
    // Extraction beside the installer still writes the others, with their stored dates.
    struct stat info;
    // The test itself wrote readme.txt moments ago, so the year 1995 proves that the extraction
    // replaced it and set the stored date.
    ASSERT_EQ(stat((dir / "readme.txt").c_str(), &info), 0);
    std::tm local{};
    time_t when = info.st_mtime;
    localtime_r(&when, &local);
    EXPECT_EQ(local.tm_year, 95);
}

// The output may be a directory, lie in a folder that does not exist, or have a plain file where a
// folder is needed. Each time the system's own reason must follow the path.
TEST_F(Vantrel, OutputsThatCannotBeWrittenSayWhy) {
    std::string manifest = sample_manifest();
    ASSERT_EQ(vantrel(pack_command(manifest, dir / "setup")).exit_status, 0);
    std::filesystem::create_directory(dir / "folder");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {pack_command(manifest, dir / "folder"),
         "cannot write " + dir / "folder" + ": Is a directory"},
        {pack_command(manifest, dir / "no/setup"),
         "cannot write " + dir / "no/setup" + ": No such file or directory"},
        {{"export", dir / "setup", "-o", dir / "folder"},
         "cannot write " + dir / "folder" + ": Is a directory"},
        {{"extract", dir / "setup", "-d", dir / "one.txt/x"},
         "cannot make the directory " + dir / "one.txt/x" + ": Not a directory"},
    };
    for (const auto& [arguments, message] : cases) {
        ProgramRun run = vantrel(arguments);
        EXPECT_EQ(run.exit_status, 1) << message;
        // Standard error is compared whole, so no further message may come with the reason.
        EXPECT_EQ(run.err, "vantrel: " + message + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    // The folder must be neither replaced nor used as a place for a temporary file that stays.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

// The sample packs a README.TXT at the top. A read-me that names something else gives a warning
// but still packs, and -q silences it.
TEST_F(Vantrel, AReadmeThatNoFileBringsIsWarnedOf) {
    const std::pair<std::string, bool> cases[] = {
        {"readme = \"READ.ME\"", true},
        {"readme = \"readme.txt\"", false},        // names are compared as DOS compares them
        {"readme = \"DOCS\\\\README.TXT\"", true}, // in a folder no file brings
        {"", false},
    };
    for (const auto& [line, warned] : cases) {
        // The line goes in as sample_manifest's extra, which places it among the manifest's own
        // fields.
        std::string manifest = sample_manifest(line);
        ProgramRun run = vantrel(pack_command(manifest, dir / "setup"));
        EXPECT_EQ(run.exit_status, 0) << line << run.err;
        EXPECT_EQ(run.err.find("vantrel: warning: readme ") != std::string::npos, warned)
            << line << ": " << run.err;
        std::vector<std::string> quiet = pack_command(manifest, dir / "setup");
        quiet.insert(quiet.begin(), "-q");
        EXPECT_EQ(vantrel(quiet).err, "") << line;
    }
}

// The payload is put together directly, so the hostile texts get into it without passing the
// manifest's checks. list must show it with no control byte but the line end, and extract must
// refuse the name.
TEST_F(Vantrel, ListingsNeverSendControlBytesToTheTerminal) {
    pack::HeaderFields header = sample_header();
    header.title_text = "Evil \x1b]0;owned\x07 title";
    pack::EntryRecord entry;
    // This name is an escape sequence that clears a terminal's screen, followed by an ordinary
    // extension.
    entry.name = "\x1b[2J.TXT";
    entry.description = "\x1b[31mred\r";
    write_file(dir / "evil", image_with_payload(20000, pack::payload_bytes(header, {entry})));
    ProgramRun run = vantrel({"list", dir / "evil"});
    EXPECT_EQ(run.exit_status, 0);
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the UTF-8
    // of a harmless character would count as a control byte.
    for (char c : run.out) EXPECT_FALSE((unsigned char)c < 0x20 && c != '\n') << int(c);
    ProgramRun extracted = vantrel({"extract", dir / "evil", "-d", dir / "out"});
    EXPECT_NE(extracted.exit_status, 0);
    EXPECT_NE(extracted.err.find("is not a valid file name"), std::string::npos);
    // The refusal quotes the name, so the message needs the same care as the listing.
    EXPECT_EQ(extracted.err.find('\x1b'), std::string::npos);
}

// A name or text that fills its whole field has no NUL; the installer ends it inside the field,
// so the packing tool shows, tests and extracts the same name as the installer installs.
TEST_F(Vantrel, TextsWithoutTheirNulAreReadAsTheInstallerReadsThem) {
    pack::HeaderFields header = sample_header();
    // 80 letters fill the title's field to its last byte. With the last place kept for the NUL, 79
    // are shown.
    header.title_text = std::string(80, 'T');
    std::vector<pack::EntryRecord> entries = jlha_entries({{"ABCDEFGH.TXT", sample_text(300), ""}});
    // 13 characters fill the name's field; the last is given up, which leaves ABCDEFGH.TXT. The
    // description likewise goes from 50 characters to 49.
    entries[0].name = "ABCDEFGH.TXTX";
    entries[0].description = std::string(50, 'D');
    write_file(dir / "full", image_with_payload(20000, pack::payload_bytes(header, entries)));
    ProgramRun run = vantrel({"list", dir / "full"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("Title:       " + std::string(79, 'T') + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ABCDEFGH.TXT "), std::string::npos) << run.out;
    // The thirteenth letter must not show anywhere, nor may the name run on into what follows it.
    EXPECT_EQ(run.out.find("TXTX"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string(49, 'D') + "\n"), std::string::npos) << run.out;
    ProgramRun extracted = vantrel({"extract", dir / "full", "-d", dir / "out"});
    EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
    EXPECT_EQ(read_file(dir / "out/abcdefgh.txt"), sample_text(300));
}

TEST_F(Vantrel, UsageAndVersion) {
    const std::string version = vantrel({"--version"}).out;
    EXPECT_EQ(version.substr(0, version.find('\n')), "vantrel 1.00");
    EXPECT_NE(version.find("Copyright (C) 2026-2027 the Vantrel developers"), std::string::npos);
    EXPECT_NE(version.find("zlib licence"), std::string::npos);
    // The installer's status line names the same version (in the stub as linked: a packed one
    // holds no text as it is).
    pack::Bytes sfx = read_file(VANTREL_SFX_PLAIN);
    const std::string status = "Vantrel v1.00";
    EXPECT_NE(std::search(sfx.begin(), sfx.end(), status.begin(), status.end()), sfx.end());
    ProgramRun help = vantrel({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("pack"), std::string::npos);
    // A command line that cannot be read ends with 2, whatever the fault.
    const std::string manifest = sample_manifest();
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {},
             {"list"},
             {"pack", dir / "nothing.toml", "-o", dir / "x"},
             {"frobnicate"},
             {"pack", manifest, "--dos", "--stub", stub, "-o", dir / "x"}})
        EXPECT_EQ(vantrel(wrong).exit_status, 2) << (wrong.empty() ? "" : wrong[0]);
    EXPECT_NE(vantrel({"list", dir / "nothing"}).exit_status, 0);
    write_file(dir / "plain", pack::Bytes(30000, 1));
    ProgramRun none = vantrel({"list", dir / "plain"});
    EXPECT_NE(none.exit_status, 0);
    EXPECT_NE(none.err.find("no installation payload found"), std::string::npos);
}

// The tool's own command-line faults: one line with the vantrel: prefix that names the real
// cause (not CLI11's next check, nor its name for the argument), status 2, nothing written.
TEST_F(Vantrel, CommandLineFaultsNameTheirCause) {
    const std::string manifest = sample_manifest();
    mkdir((dir / "folder").c_str(), 0755);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "vantrel: no option --bogus; try vantrel --help\n"},
        {{"-q"},
         "vantrel: a command is needed (pack, list, test, extract, export, import, keygen, sign, "
         "verify); try "
         "vantrel --help\n"},
        {{},
         "vantrel: a command is needed (pack, list, test, extract, export, import, keygen, sign, "
         "verify); try "
         "vantrel --help\n"},
        {{"pak", "x"}, "vantrel: no command 'pak'; try vantrel --help\n"},
        {{"pack", "--bogus"}, "vantrel: pack has no option --bogus; try vantrel pack --help\n"},
        {{"pack", manifest, "-o", dir / "x", "--bets"},
         "vantrel: pack has no option --bets; try vantrel pack --help\n"},
        {{"extract", "-qz", "setup"},
         "vantrel: extract has no option -z; try vantrel extract --help\n"},
        {{"list", "nofile"},
         "vantrel: list: nofile: No such file or directory; try vantrel list "
         "--help\n"},
        {{"test", dir / "folder"},
         "vantrel: test: " + dir / "folder" +
             " is a directory; try "
             "vantrel test --help\n"},
        {{"pack", dir / "nothing.toml", "-o", dir / "x"},
         "vantrel: pack: " + dir / "nothing.toml" +
             ": No such file or directory; try vantrel "
             "pack --help\n"},
        {{"import", manifest, "-o", dir / "x", "--manifest", "nofile"},
         "vantrel: import: --manifest: nofile: No such file or directory; try vantrel import "
         "--help\n"},
        {{"pack"}, "vantrel: pack: manifest is required; try vantrel pack --help\n"},
        {{"verify", "nofile", "--key", manifest},
         "vantrel: verify: nofile: No such file or directory; try vantrel verify --help\n"},
        {{"sign", manifest, "--key", "nokey"},
         "vantrel: sign: --key: nokey: No such file or directory; try vantrel sign --help\n"},
        {{"extract", "-c", manifest},
         "vantrel: extract: -c takes the name of one file; try vantrel "
         "extract --help\n"},
    };
    for (const Case& wrong : cases) {
        ProgramRun run = vantrel(wrong.arguments);
        const std::string label = wrong.arguments.empty() ? "(none)" : wrong.arguments[0];
        EXPECT_EQ(run.exit_status, 2) << label;
        EXPECT_EQ(run.err, wrong.message) << label;
        EXPECT_EQ(run.out, "") << label;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    // Values that look like options or commands are values: -o names a file "list".
    ProgramRun packed = vantrel({"pack", "-o", "list", manifest, "--stub", stub});
    EXPECT_EQ(packed.exit_status, 0) << packed.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "list"));
}

// pack, export and import each say what they wrote, unless -q; extract without -d unpacks into
// the current directory, as tar, 7z and lhasa do.
TEST_F(Vantrel, WritingCommandsSayWhatTheyWroteAndExtractTakesTheCurrentDirectory) {
    const std::string manifest = sample_manifest();
    ProgramRun packed = vantrel(pack_command(manifest, dir / "setup"));
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    EXPECT_EQ(packed.out, "4 files packed into " + dir / "setup" + " (" +
                              std::to_string(read_file(dir / "setup").size()) + " bytes)\n");
    ProgramRun quiet = vantrel({"-q", "pack", manifest, "-o", dir / "quiet", "--stub", stub});
    EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(read_file(dir / "quiet"), read_file(dir / "setup"));
    ProgramRun exported = vantrel({"export", dir / "setup", "-o", dir / "files.lzh"});
    EXPECT_EQ(exported.out, "4 files written to " + dir / "files.lzh" + "\n") << exported.err;

    // Where the output is standard output, the line goes to standard error instead.
    ProgramRun piped = vantrel({"pack", manifest, "-o", "/dev/stdout", "--stub", stub});
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(pack::Bytes(piped.out.begin(), piped.out.end()), read_file(dir / "setup"));
    EXPECT_NE(piped.err.find("4 files packed into /dev/stdout"), std::string::npos) << piped.err;
    // Standard output sent to a file by the shell: the bytes go to its descriptor, behind what
    // ">>" keeps, and no name is replaced (renamed over, /dev/stdout would itself become a file).
    // /proc/self/fd/1 is the link /dev/stdout leads to, in a directory nothing can be made in.
    write_file(dir / "appended", pack::Bytes{'x'});
    const std::string appending = "'" + std::string(VANTREL_TOOL) + "' -q pack '" + manifest +
                                  "' -o /proc/self/fd/1 --stub '" + stub + "' >> '" +
                                  dir / "appended" + "'";
    ASSERT_EQ(std::system(appending.c_str()), 0) << appending;
    pack::Bytes appended{'x'};
    const pack::Bytes packed_bytes = read_file(dir / "setup");
    appended.insert(appended.end(), packed_bytes.begin(), packed_bytes.end());
    EXPECT_EQ(read_file(dir / "appended"), appended);

    mkdir((dir / "here").c_str(), 0755);
    ProgramOptions options;
    options.arguments = {"extract", dir / "setup"};
    options.working_directory = dir / "here";
    ProgramRun extracted = run_program(VANTREL_TOOL, options);
    EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
    EXPECT_EQ(read_file(dir / "here/readme.txt"), read_file(dir / "readme.txt"));
    EXPECT_EQ(read_file(dir / "here/data.dat"), read_file(dir / "data.bin"));
}

// Flips one bit at a time in an installer that is otherwise sound. The file hit must fail under
// test and extract with a message that names it, while the next one is still decoded and written.
TEST_F(Vantrel, DamagedFilesFailTestAndExtractWhileTheOthersPass) {
    ASSERT_EQ(vantrel(pack_command(sample_manifest(), dir / "setup")).exit_status, 0);
    const pack::Bytes good = read_file(dir / "setup");
    const std::string marker = "$$$V_START$$$";
    auto found = std::search(good.begin(), good.end(), marker.begin(), marker.end());
    ASSERT_NE(found, good.end());
    // The first record is README.TXT's; its stream's size prefix follows it.
    const std::size_t record = std::size_t(found - good.begin()) + marker.size() + 6486;
    // A record is 77 bytes long. Its stream's size prefix takes the next four, so the stream
    // itself starts at prefix + 4.
    const std::size_t prefix = record + 77;
    // The size is stored low byte first; 0x34 followed by 0x12 would be 0x1234 = 4660. Two bytes
    // are enough for the packed form of a text of 5000 bytes.
    const std::size_t compressed = good[record + 63] | good[record + 64] << 8;
    struct Case {
        const char* what;
        std::size_t at;
        // Combined with the byte by exclusive or, so the byte is sure to change whatever it held;
        // writing a fixed value might hit the one already there.
        std::uint8_t flip;
        const char* message;
    };
    // The last row asks for less of the message, because how a changed bit in the compressed data
    // shows itself depends on where it falls.
    const Case table[] = {
        {"the size prefix is not the record's", prefix, 0x01,
         "README.TXT is damaged: its stream's size is not its record's"},
        {"the record's CRC-16", record + 71, 0x10, "README.TXT is damaged: its CRC-16 differs"},
        {"a byte inside the stream", prefix + 4 + compressed / 2, 0x20, "README.TXT is damaged"},
    };
    for (const Case& entry : table) {
        // A fresh copy for each row, so the damage does not add up.
        pack::Bytes damaged = good;
        damaged[entry.at] ^= entry.flip;
        write_file(dir / "damaged", damaged);
        ProgramRun tested = vantrel({"test", dir / "damaged"});
        EXPECT_EQ(tested.exit_status, 1) << entry.what;
        EXPECT_NE(tested.err.find(entry.message), std::string::npos) << entry.what << tested.err;
        EXPECT_NE(tested.out.find("DATA.DAT      ok"), std::string::npos) << entry.what;

        make_dirs(dir / "out");
        // Written anew in every round. These four bytes must survive, which shows that the damaged
        // file is found out before the old one is replaced.
        write_file(dir / "out/readme.txt", std::string("kept"));
        // -y: the damaged file would replace the one there, and is refused all the same.
        ProgramRun extracted = vantrel({"extract", dir / "damaged", "-y", "-d", dir / "out"});
        EXPECT_EQ(extracted.exit_status, 1) << entry.what;
        EXPECT_NE(extracted.err.find(entry.message), std::string::npos) << entry.what;
        EXPECT_EQ(read_file(dir / "out/readme.txt"), pack::Bytes({'k', 'e', 'p', 't'}))
            << entry.what;
        EXPECT_EQ(read_file(dir / "out/data.dat"), read_file(dir / "data.bin")) << entry.what;
    }
}

// An installer made elsewhere may hold dates that are not real ones; extract sets each file's
// nearest real date, as the installer does on both platforms.
TEST_F(Vantrel, ExtractSetsTheNearestRealDateOfAStoredOneThatIsNot) {
    struct Case {
        const char* name;
        std::uint16_t date, time;
        int year, month, day, hour, minute, second; // local time, as tm counts
    };
    // A date holds the year from 1980 above bit 9, the month above bit 5 and the day below; a time
    // has hour, minute and half seconds. Month 13 falls to December, which tm counts as 11. In the
    // last row day 30 of February falls to 28, hour 31 to 23, minute 63 to 59, and 31 * 2 = 62
    // seconds to 58, the last even second.
    const Case cases[] = {
        {"ZERO.TXT", 0x0000, 0x0000, 80, 0, 1, 0, 0, 0},
        {"MONTH13.TXT", 15 << 9 | 13 << 5 | 10, 8 << 11 | 30 << 5, 95, 11, 10, 8, 30, 0},
        {"FEB30.TXT", 15 << 9 | 2 << 5 | 30, 31 << 11 | 63 << 5 | 31, 95, 1, 28, 23, 59, 58},
    };
    std::vector<pack::EntryRecord> entries;
    for (const Case& c : cases) {
        pack::EntryRecord entry;
        entry.name = c.name;
        entry.file_date = c.date;
        entry.file_time = c.time;
        entries.push_back(entry);
    }
    // Put together directly, since the manifest refuses a date such as the thirtieth of February.
    write_file(dir / "odd",
               image_with_payload(20000, pack::payload_bytes(sample_header(), entries)));
    ProgramRun extracted = vantrel({"extract", dir / "odd", "-d", dir / "out"});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
    for (const Case& c : cases) {
        std::string name = c.name;
        for (char& ch : name) ch = char(std::tolower((unsigned char)ch));
        struct stat info;
        ASSERT_EQ(stat((dir / ("out/" + name)).c_str(), &info), 0) << c.name;
        std::tm local{};
        localtime_r(&info.st_mtime, &local);
        // Compared as two lists, so that a failure prints all six fields at once.
        EXPECT_EQ(std::vector<int>({local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec}),
                  std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}))
            << c.name;
    }
}

// Gives a sound stream a false length and has both readers meet it: the installer itself, where
// the stub is small enough, and then the packing tool. Each must name the file as damaged and
// leave nothing of it on disk.
TEST_F(Vantrel, AStreamThatWouldBeDecodedPastItsEndIsDamagedEverywhere) {
    // A real stream whose record and size prefix claim 4 GiB - 1: past its last byte, zero bits
    // would decode to zeros for as long as they are asked for.
    const pack::Bytes text = sample_text(46000, 9);
    std::vector<pack::EntryRecord> entries = jlha_entries({{"TEXT.TXT", text, "the text"}});
    // Both places must claim the same size. If they differed, the file would be refused for that
    // alone, as the damaged prefix is in the test above, and the decoder's own limit would not be
    // reached.
    entries[0].uncompressed_size = 0xFFFFFFFF;
    entries[0].size_prefix = 0xFFFFFFFF;
    pack::HeaderFields header = sample_header();
    // With this directory the file would land in drive/app/text.txt, the path checked after the
    // run.
    header.default_dir = "\\APP";
    header.overwrite_mode = 1;
    const pack::Bytes payload = pack::payload_bytes(header, entries);
    const pack::Bytes sfx = read_file(VANTREL_SFX);
    if (sfx.size() <= pack::max_stub_size) {
        write_file(dir / "setup", pack::installer_bytes(sfx, payload));
        chmod((dir / "setup").c_str(), 0755);
        make_dirs(dir / "drive");
        ProgramOptions options;
        options.input = " \r" + std::string(10, 'y');
        options.environment = {"VANTREL_DRIVE_C=" + (dir / "drive")};
        options.working_directory = dir.path();
        ProgramRun installed = run_program(dir / "setup", options);
        EXPECT_EQ(installed.exit_status, 2);
        // A headless run names the damaged file on standard error.
        EXPECT_NE(installed.err.find("TEXT.TXT is damaged and was not installed."),
                  std::string::npos)
            << installed.err;
        // No partial file may stay, although the first 46000 bytes decode correctly.
        EXPECT_FALSE(std::filesystem::exists(dir / "drive/app/text.txt"));
    }
    // The packing tool reads the installer without running it: a stand-in stub does there.
    write_file(dir / "setup", pack::installer_bytes(read_file(stub), payload));
    ProgramRun tested = vantrel({"test", dir / "setup"});
    EXPECT_EQ(tested.exit_status, 1);
    EXPECT_NE(tested.err.find("TEXT.TXT is damaged"), std::string::npos) << tested.err;
    make_dirs(dir / "out");
    // The out directory was made empty just before, so the file's absence at the end is due to
    // this command.
    ProgramRun extracted = vantrel({"extract", dir / "setup", "-d", dir / "out"});
    EXPECT_EQ(extracted.exit_status, 1);
    EXPECT_NE(extracted.err.find("TEXT.TXT is damaged"), std::string::npos) << extracted.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out/text.txt"));
}
