// A Linux tool tree through the packing tool and the real installer: its names, modes, exact
// dates, links and empty folders installed as they were; hostile tables of Linux names refused
// before anything is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/folders.h"
#include "support/installer_file.h"
#include "support/jlha_streams.h"
#include "support/linux_names_table.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

ProgramRun vantrel(std::vector<std::string> arguments) {
    ProgramOptions options;
    options.arguments = std::move(arguments);
    return run_program(VANTREL_TOOL, options);
}

const std::string long_path =
    "share/doc/frobnicator-tools/examples/configuration-samples/frobctl.example.conf";

std::string parent_of(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

void set_time(const std::string& path, long long seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat lstat_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

class LinuxNames : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tool = dir / "tool";
        for (const char* folder : {"bin", "lib", "share/man/man1", "share/doc/frob",
                                   "share/doc/frobnicator-tools/examples/configuration-samples"})
            std::filesystem::create_directories(tool + "/" + folder);
        write_file(tool + "/bin/frobctl", std::string("#!/bin/sh\necho frob\n"));
        chmod((tool + "/bin/frobctl").c_str(), 0755);
        write_file(tool + "/lib/libfoo.so.6", sample_text(3000, 1));
        ASSERT_EQ(symlink("libfoo.so.6", (tool + "/lib/libfoo.so").c_str()), 0);
        write_file(tool + "/share/man/man1/frobctl.1.gz", sample_text(500, 2));
        write_file(tool + "/" + long_path, std::string("verbose = yes\n"));
        write_file(tool + "/.config", std::string("colour = 1\n"));
        write_file(tool + "/README", std::string("Read me.\n"));
        write_file(tool + "/readme", std::string("the other one\n"));
        write_file(tool + "/LICENSE", std::string("Free.\n"));
        chmod((tool + "/share/doc/frob").c_str(), 0750);
        chmod((tool + "/LICENSE").c_str(), 0444);
        // Dates last: what is made in a folder moves its date.
        set_time(tool + "/README", 1588748889, 123456789);
        set_time(tool + "/lib/libfoo.so", 1500000000, 5);
        set_time(tool + "/share/man", 1400000000, 987654321);
        write_file(dir / "m.toml", std::string("title = \"Frob 1.0\"\ndefault_dir = \"\\\\FROB\"\n"
                                               "[[tree]]\nsource = \"tool\"\n"));
        ProgramRun packed = vantrel({"pack", dir / "m.toml", "-o", setup, "--stub", VANTREL_SFX});
        ASSERT_EQ(packed.exit_status, 0) << packed.err;
        chmod(setup.c_str(), 0755);
    }

    ProgramRun run(std::vector<std::string> arguments, const std::string& keys = "") {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.input = keys;
        options.working_directory = dir.path();
        options.environment = {"VANTREL_DRIVE_C=" + drive.path()};
        return run_program(setup, options);
    }

    void expect_tree(const std::string& root) {
        EXPECT_EQ(read_file(root + "/bin/frobctl"), read_file(dir / "tool/bin/frobctl"));
        EXPECT_EQ(read_file(root + "/README"), read_file(dir / "tool/README"));
        EXPECT_EQ(read_file(root + "/readme"), read_file(dir / "tool/readme"));
        EXPECT_EQ(read_file(root + "/.config"), read_file(dir / "tool/.config"));
        EXPECT_EQ(read_file(root + "/" + long_path), read_file(dir / ("tool/" + long_path)));
        EXPECT_EQ(read_file(root + "/share/man/man1/frobctl.1.gz"), sample_text(500, 2));
        EXPECT_EQ(lstat_of(root + "/bin/frobctl").st_mode & 07777, 0755u);
        EXPECT_EQ(lstat_of(root + "/LICENSE").st_mode & 07777, 0444u);
        EXPECT_EQ(lstat_of(root + "/share/doc/frob").st_mode & 07777, 0750u);
        EXPECT_TRUE(S_ISDIR(lstat_of(root + "/share/doc/frob").st_mode));
        struct stat readme = lstat_of(root + "/README");
        EXPECT_EQ(readme.st_mtim.tv_sec, 1588748889);
        EXPECT_EQ(readme.st_mtim.tv_nsec, 123456789);
        struct stat man = lstat_of(root + "/share/man");
        EXPECT_EQ(man.st_mtim.tv_sec, 1400000000);
        EXPECT_EQ(man.st_mtim.tv_nsec, 987654321);
        struct stat link = lstat_of(root + "/lib/libfoo.so");
        ASSERT_TRUE(S_ISLNK(link.st_mode));
        EXPECT_EQ(link.st_mtim.tv_sec, 1500000000);
        EXPECT_EQ(std::filesystem::read_symlink(root + "/lib/libfoo.so"), "libfoo.so.6");
        // Nothing else: no table, no folder of the aliases.
        std::set<std::string> installed, packed;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            installed.insert(std::filesystem::relative(entry.path(), root).string());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "tool"))
            packed.insert(std::filesystem::relative(entry.path(), dir / "tool").string());
        EXPECT_EQ(installed, packed);
    }

    TempDir dir;
    TempDir drive;
    std::string setup = dir / "setup";
};

TEST_F(LinuxNames, AToolTreeInstallsAsItWasPacked) {
    ProgramRun target = run({"--target", dir / "out"});
    ASSERT_EQ(target.exit_status, 0) << target.err;
    expect_tree(dir / "out");
    EXPECT_NE(target.err.find("share/man/man1/frobctl.1.gz ... 500 bytes"), std::string::npos)
        << target.err;
    // Once more: every file exists. Under the installation's own policy (ask), with nobody to
    // ask, the run stops before anything is written, naming the first by its Linux name;
    // under never each is kept.
    ProgramRun asked = run({"--target", dir / "out"});
    EXPECT_EQ(asked.exit_status, 2) << asked.err;
    EXPECT_NE(asked.err.find("bin/frobctl exists"), std::string::npos) << asked.err;
    ProgramRun again = run({"--target", dir / "out", "--overwrite", "never"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.err.find("README exists and was kept."), std::string::npos) << again.err;
    ProgramRun always = run({"--target", dir / "out", "--overwrite", "always"});
    EXPECT_EQ(always.exit_status, 0) << always.err;
    expect_tree(dir / "out");
}

TEST_F(LinuxNames, TheScreenRunInstallsTheSame) {
    ProgramRun screen = run({}, " \r");
    ASSERT_EQ(screen.exit_status, 0) << screen.err << screen.out;
    expect_tree(drive / "frob");
}

// The list shows a long Linux name cut at its front, its end kept; the dates are UTC, whatever
// the zone of the run.
TEST_F(LinuxNames, TheListKeepsTheEndOfALongNameAndDatesIgnoreTheZone) {
    ProgramOptions tokyo;
    tokyo.arguments = {"--target", dir / "out"};
    tokyo.environment = {"TZ=Asia/Tokyo"};
    ASSERT_EQ(run_program(setup, tokyo).exit_status, 0);
    expect_tree(dir / "out");
    // At the question for the long name, the list holds it, and the input ends there.
    std::filesystem::create_directories(drive / "frob");
    std::filesystem::create_directories(drive / ("frob/" + parent_of(long_path)));
    write_file(drive / ("frob/" + long_path), std::string("old"));
    ProgramRun screen = run({}, " \r");
    EXPECT_EQ(screen.exit_status, 3) << screen.err;
    bool cut = false;
    for (std::size_t at = 0; at < screen.out.size();) {
        std::size_t end = std::min(screen.out.find('\n', at), screen.out.size());
        const std::string row = screen.out.substr(at, end - at);
        if (row.find("...") != std::string::npos &&
            row.find("configuration-samples/frobctl.example.conf") != std::string::npos &&
            row.find("share/doc/") == std::string::npos)
            cut = true;
        at = end + 1;
    }
    EXPECT_TRUE(cut) << screen.out;
}

TEST_F(LinuxNames, ListedByTheirNames) {
    ProgramRun listed = vantrel({"list", "-l", setup});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_NE(listed.out.find("drwxr-x--- "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("-rwxr-xr-x         20 "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" lib/libfoo.so -> libfoo.so.6\n"), std::string::npos) << listed.out;
    ProgramRun plain = vantrel({"list", setup});
    EXPECT_NE(plain.out.find("\nshare/doc/frob/\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("\n.config\n"), std::string::npos) << plain.out;
}

// An installer of one file whose Linux names are `table`, laid out by hand.
pack::Bytes installer_with_names(const std::vector<u8>& table) {
    pack::EntryRecord names;
    names.name = "$$$V_LNX.$$$";
    names.uncompressed_size = std::uint32_t(table.size());
    names.crc = compress::crc16(table);
    names.stream = compress::encode_lh5(table, compress::EncodeOptions{});
    std::vector<pack::EntryRecord> entries = jlha_entries({{"A~1.TXT", sample_text(800, 4), ""}});
    entries.insert(entries.begin(), names);
    pack::Bytes links = {0}; // no link to name
    return pack::installer_bytes(
        read_file(VANTREL_SFX),
        pack::payload_bytes(sample_header(),
                            pack::with_folder_table(entries, {}, {{"lnam", links}})));
}

TEST_F(LinuxNames, HostileTablesAreRefusedWithNothingWritten) {
    std::string too_long;
    while (too_long.size() < 4096) too_long += "level/";
    too_long.resize(4096);
    struct Case {
        const char* what;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"a .. level", {file_entry("../outside.txt")}},
        {"an absolute link", {file_entry("a.txt"), link_entry("l", "/etc")}},
        {"a link that climbs out", {file_entry("a.txt"), link_entry("l", "../..")}},
        {"setuid", {file_entry("a.txt", 04755)}},
        {"a name with a NUL", {file_entry(std::string("a\0.txt", 6))}},
        {"a path over 4,095 bytes", {file_entry(too_long)}},
        {"two records of one name", {file_entry("a.txt"), link_entry("a.txt", "b")}},
    };
    // The good table first, so that the cases show what refuses them.
    {
        write_file(setup, installer_with_names(table_of({file_entry("a.txt")})));
        ProgramRun good = run({"--target", dir / "good"});
        EXPECT_EQ(good.exit_status, 0) << good.err;
        EXPECT_EQ(read_file(dir / "good/a.txt"), sample_text(800, 4));
    }
    for (const Case& c : cases) {
        write_file(setup, installer_with_names(table_of(c.entries)));
        std::filesystem::create_directories(dir / "inside/dest");
        ProgramRun refused = run({"--target", dir / "inside/dest"});
        EXPECT_EQ(refused.exit_status, 2) << c.what;
        EXPECT_NE(refused.err.find("The installation's list of folders cannot be used."),
                  std::string::npos)
            << c.what << refused.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "inside/dest")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "inside/outside.txt")) << c.what;
        std::filesystem::remove_all(dir / "inside");
    }
}

// A link that another program puts where a file is to go, while the overwrite question waits,
// is replaced itself: nothing is written where it leads.
TEST_F(LinuxNames, ALinkSwappedInIsNeverWrittenThrough) {
    ASSERT_EQ(run({"--target", dir / "out"}).exit_status, 0);
    write_file(dir / "outside.txt", std::string("keep"));
    std::filesystem::remove(dir / "out/README");
    ASSERT_EQ(symlink((dir / "outside.txt").c_str(), (dir / "out/README").c_str()), 0);
    std::filesystem::remove_all(dir / "out/share/man");
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "out/share/man").c_str()), 0);
    ProgramRun again = run({"--target", dir / "out", "--overwrite", "always"});
    EXPECT_EQ(again.exit_status, 2) << again.err;
    EXPECT_NE(again.err.find("README could not be written."), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("share/man/man1/frobctl.1.gz could not be written."),
              std::string::npos)
        << again.err;
    EXPECT_EQ(read_file(dir / "outside.txt"), pack::Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::exists(dir / "man1"));
    EXPECT_TRUE(S_ISLNK(lstat_of(dir / "out/README").st_mode));
}

} // namespace
