// Linux names through the packing tool: the 8.3 aliases, the manifest's rules and the faults of
// [[tree]] they mend, and a Linux tree packed, listed, extracted, exported to lhasa and imported
// back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/linux_tree.h"
#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

TEST(Aliases, EachFolderGetsUniqueStableAliases) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> aliases;
    };
    const Case cases[] = {
        // An 8.3 name keeps its own form, whatever its case, where no name before took it.
        {{"README", "readme"}, {"README", "README~1"}},
        {{"LICENSE", "frobctl.1.gz", "libfoo.so.6"}, {"LICENSE", "FROBCT~1.GZ", "LIBFOO~1.6"}},
        {{".config", ".bashrc"}, {"CONFIG~1", "BASHRC~1"}},
        // A long name does not take the form a short one keeps.
        {{"LONGNAME~1", "longname-x"}, {"LONGNA~1", "LONGNA~2"}},
        {{"a b+c.txt", "con", "CON.TXT"}, {"ABC~1.TXT", "CON~1", "CON~1.TXT"}},
        // Code page 437 letters as DOS keeps them; a character it has not is left out.
        {{"caf\xc3\xa9.txt", "\xe2\x82\xac.txt", "..."}, {"CAF\x82.TXT", "_~1.TXT", "_~1"}},
        {{"x.tar.gz", "x.tar.bz2"}, {"XTAR~1.GZ", "XTAR~1.BZ2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack::dos_aliases(c.names), c.aliases) << c.names[0];
        EXPECT_EQ(pack::dos_aliases(c.names), pack::dos_aliases(c.names)) << c.names[0];
    }
    // Past nine the basis gives way to the number.
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) many.push_back("document-" + std::to_string(i) + ".txt");
    std::vector<std::string> aliases = pack::dos_aliases(many);
    EXPECT_EQ(aliases[0], "DOCUME~1.TXT");
    EXPECT_EQ(aliases[8], "DOCUME~9.TXT");
    EXPECT_EQ(aliases[9], "DOCUM~10.TXT");
    EXPECT_EQ(std::set<std::string>(aliases.begin(), aliases.end()).size(), many.size());
}

TEST(LinuxPaths, TheRulesOfANameAndALink) {
    EXPECT_EQ(pack::linux_path_problem("share/man/man1/frobctl.1.gz"), "");
    EXPECT_EQ(pack::linux_path_problem("a/../b"), "has a level \"..\"");
    EXPECT_EQ(pack::linux_path_problem("/etc"),
              "begins with '/': it must lie inside the destination");
    EXPECT_EQ(pack::linux_path_problem("bad\xff"), "is not UTF-8");
    EXPECT_EQ(pack::linux_path_problem(std::string(256, 'x')),
              "has a level of 256 bytes, at most 255 fit");
    EXPECT_EQ(pack::escaped_name("caf\xc3\xa9\xff\x1b"), "caf\xc3\xa9\\xff\\x1b");
    EXPECT_EQ(pack::link_target_problem("lib/libfoo.so", "libfoo.so.6"), "");
    EXPECT_EQ(pack::link_target_problem("bin/lib", "../lib"), "");
    EXPECT_EQ(pack::link_target_problem("lib", "/usr/lib"), "is absolute");
    EXPECT_NE(pack::link_target_problem("bin/x", "../../etc"), "");
    EXPECT_NE(pack::link_target_problem("bin/x", "a/../../x"), "");
}

class LinuxPack : public ::testing::Test {
protected:
    void SetUp() override { write_file(stub, stand_in_stub()); }
    ProgramRun vantrel(std::vector<std::string> arguments, const std::string& cwd = "") {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.working_directory = cwd.empty() ? dir.path() : cwd;
        options.environment = {"TZ=UTC"};
        return run_program(VANTREL_TOOL, options);
    }
    // Every manifest has its title, which the tool requires.
    ProgramRun pack(const std::string& manifest, const std::string& output = "setup") {
        write_file(dir / "setup.toml", "title = \"Frob\"\n" + manifest);
        return vantrel({"pack", dir / "setup.toml", "-o", dir / output, "--stub", stub});
    }
    static void set_time(const std::string& path, long long seconds, long nanoseconds = 0) {
        timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    // A tool's tree, every date set to the second (the archives keep no nanoseconds).
    void make_tool() {
        for (const char* folder : {"tool/bin", "tool/lib", "tool/share/man/man1", "tool/empty"})
            std::filesystem::create_directories(dir / folder);
        write_file(dir / "tool/bin/frobctl", std::string("#!/bin/sh\necho frob\n"));
        chmod((dir / "tool/bin/frobctl").c_str(), 0755);
        write_file(dir / "tool/lib/libfoo.so.6", std::string(2000, 'l'));
        ASSERT_EQ(symlink("libfoo.so.6", (dir / "tool/lib/libfoo.so").c_str()), 0);
        ASSERT_EQ(symlink("../lib", (dir / "tool/bin/lib").c_str()), 0);
        write_file(dir / "tool/share/man/man1/frobctl.1.gz", std::string(300, 'm'));
        write_file(dir / "tool/README", std::string("upper\n"));
        write_file(dir / "tool/readme", std::string("lower\n"));
        write_file(dir / "tool/.config", std::string("dot\n"));
        chmod((dir / "tool/empty").c_str(), 0700);
        long long when = 1600000000;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "tool"))
            set_time(entry.path(), when += 60);
        set_time(dir / "tool", when += 60);
    }
    TempDir dir;
    std::string stub = dir / "stub";
};

TEST_F(LinuxPack, ATreeWithLinuxNamesPacksListsAndExtracts) {
    make_tool();
    ASSERT_EQ(pack("[[tree]]\nsource = \"tool\"\n").exit_status, 0);
    ProgramRun listed = vantrel({"list", dir / "setup"});
    for (const char* line : {"\nbin/frobctl\n", "\nREADME\n", "\nreadme\n", "\n.config\n",
                             "\nempty/\n", "\nlib/libfoo.so\n", "\nbin/lib\n"})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << listed.out;
    ProgramRun long_list = vantrel({"list", "-l", dir / "setup"});
    EXPECT_NE(long_list.out.find("-rwxr-xr-x         20 "), std::string::npos) << long_list.out;
    EXPECT_NE(long_list.out.find("drwx------          0 "), std::string::npos) << long_list.out;
    EXPECT_NE(long_list.out.find(" bin/lib -> ../lib\n"), std::string::npos) << long_list.out;
    EXPECT_EQ(vantrel({"test", dir / "setup"}).exit_status, 0);

    ASSERT_EQ(vantrel({"extract", dir / "setup", "-d", dir / "out"}).exit_status, 0);
    EXPECT_EQ(read_file(dir / "out/README"), read_file(dir / "tool/README"));
    EXPECT_EQ(read_file(dir / "out/readme"), read_file(dir / "tool/readme"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "out/bin/lib"), "../lib");
    struct stat info {};
    ASSERT_EQ(stat((dir / "out/empty").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    struct stat source {};
    ASSERT_EQ(stat((dir / "tool/share/man").c_str(), &source), 0);
    ASSERT_EQ(stat((dir / "out/share/man").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, source.st_mtime);
    // Names in either form, and globs on either.
    for (const char* name : {"lib/libfoo.so.6", "LIB\\LIBFOO~1.6", "lib\\libfoo~1.6"}) {
        ProgramRun one = vantrel({"extract", "-c", dir / "setup", name});
        EXPECT_EQ(one.exit_status, 0) << name << one.err;
        EXPECT_EQ(one.out, std::string(2000, 'l')) << name;
    }
    ProgramRun globbed = vantrel({"extract", dir / "setup", "share/*", "*~1", "-d", dir / "some"});
    EXPECT_EQ(globbed.exit_status, 0) << globbed.err;
    EXPECT_TRUE(file_exists(dir / "some/share/man/man1/frobctl.1.gz"));
    EXPECT_TRUE(file_exists(dir / "some/readme")); // README~1
    EXPECT_FALSE(file_exists(dir / "some/README"));
    // A link in the way of a file is not written through.
    write_file(dir / "outside", std::string("keep"));
    std::filesystem::remove(dir / "out/README");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "out/README").c_str()), 0);
    ProgramRun again = vantrel({"extract", dir / "setup", "-d", dir / "out", "-y"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_NE(again.err.find("README is not a file; it was not replaced"), std::string::npos)
        << again.err;
    EXPECT_EQ(read_file(dir / "outside"), pack::Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(LinuxPack, ExportedAsLhasaReadsItAndImportedBackToTheSameBytes) {
    make_tool();
    ASSERT_EQ(pack("[[tree]]\nsource = \"tool\"\n").exit_status, 0);
    ASSERT_EQ(vantrel({"export", dir / "setup", "-o", dir / "tool.lzh"}).exit_status, 0);
    std::filesystem::create_directories(dir / "lhasa");
    ASSERT_EQ(std::system(("cd '" + dir / "lhasa" + "' && lhasa xq ../tool.lzh").c_str()), 0);
    for (const char* file : {"bin/frobctl", "README", "readme", ".config", "lib/libfoo.so.6"}) {
        EXPECT_EQ(read_file(dir / ("lhasa/" + std::string(file))),
                  read_file(dir / ("tool/" + std::string(file))))
            << file;
        struct stat restored {
        }, source{};
        ASSERT_EQ(lstat((dir / ("lhasa/" + std::string(file))).c_str(), &restored), 0);
        ASSERT_EQ(lstat((dir / ("tool/" + std::string(file))).c_str(), &source), 0);
        EXPECT_EQ(restored.st_mode, source.st_mode) << file;
        EXPECT_EQ(restored.st_mtime, source.st_mtime) << file;
    }
    EXPECT_EQ(std::filesystem::read_symlink(dir / "lhasa/lib/libfoo.so"), "libfoo.so.6");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "lhasa/bin/lib"), "../lib");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "lhasa/empty"));
    write_file(dir / "texts.toml", std::string("title = \"Frob\"\n"));
    ProgramRun imported = vantrel({"import", dir / "tool.lzh", "-o", dir / "again", "--manifest",
                                   dir / "texts.toml", "--stub", stub});
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    EXPECT_EQ(read_file(dir / "again"), read_file(dir / "setup"));
}

TEST_F(LinuxPack, AnArchiveOfJlhaWithLongNamesIsImported) {
    std::filesystem::create_directories(dir / "src/Long Folder Name");
    write_file(dir / "src/Long Folder Name/a rather long file name.txt", std::string(500, 'a'));
    ASSERT_EQ(std::system(("cd '" + dir / "src" + "' && jlha aq ../long.lzh 'Long Folder Name'" +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    write_file(dir / "texts.toml", std::string("title = \"Long\"\n"));
    ProgramRun imported = vantrel({"import", dir / "long.lzh", "-o", dir / "setup", "--manifest",
                                   dir / "texts.toml", "--stub", stub});
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    ProgramRun listed = vantrel({"list", dir / "setup"});
    EXPECT_NE(listed.out.find("Long Folder Name/a rather long file name.txt\n"), std::string::npos)
        << listed.out;
}

TEST_F(LinuxPack, TheManifestSaysWhichNamesOnlyWhereItMust) {
    std::filesystem::create_directories(dir / "plain/DOCS");
    write_file(dir / "plain/README.TXT", std::string("r"));
    write_file(dir / "plain/DOCS/A.TXT", std::string("a"));
    // All 8.3 names, no links: DOS names, as always.
    ASSERT_EQ(pack("[[tree]]\nsource = \"plain\"\n").exit_status, 0);
    EXPECT_EQ(vantrel({"list", dir / "setup"}).out.find("Title:"), 0u);
    // Asked for: Linux names, exactly as the tree has them.
    ASSERT_EQ(pack("names = \"linux\"\n[[tree]]\nsource = \"plain\"\n").exit_status, 0);
    EXPECT_NE(vantrel({"list", dir / "setup"}).out.find("DOCS/A.TXT\n"), std::string::npos);
    // A long name turns them on; "dos" refuses it.
    write_file(dir / "plain/changelog.markdown", std::string("c"));
    ASSERT_EQ(pack("[[tree]]\nsource = \"plain\"\n").exit_status, 0);
    EXPECT_NE(vantrel({"list", dir / "setup"}).out.find("changelog.markdown\n"), std::string::npos);
    ProgramRun dos = pack("names = \"dos\"\n[[tree]]\nsource = \"plain\"\n");
    EXPECT_EQ(dos.exit_status, 1);
    EXPECT_NE(dos.err.find("changelog.markdown"), std::string::npos) << dos.err;
    ProgramRun unknown = pack("names = \"mac\"\n");
    EXPECT_NE(unknown.err.find("names: \"mac\" is not \"auto\", \"dos\" or \"linux\""),
              std::string::npos)
        << unknown.err;
    // A [[file]] takes a Linux name with '/' as well as a link.
    write_file(dir / "tool.sh", std::string("#!/bin/sh\n"));
    ASSERT_EQ(symlink("tool.sh", (dir / "current").c_str()), 0);
    ASSERT_EQ(pack("[[file]]\nsource = \"tool.sh\"\nname = \"usr/local/bin/tool.sh\"\n"
                   "[[file]]\nsource = \"current\"\nname = \"usr/local/bin/tool\"\n")
                  .exit_status,
              0);
    ProgramRun listed = vantrel({"list", "-l", dir / "setup"});
    EXPECT_NE(listed.out.find(" usr/local/bin/tool -> tool.sh\n"), std::string::npos) << listed.out;
    ASSERT_EQ(pack("[[file]]\nsource = \"current\"\nlink = false\n").exit_status, 0);
    EXPECT_NE(vantrel({"list", dir / "setup"}).out.find("\nCURRENT "), std::string::npos);
    ProgramRun not_link = pack("[[file]]\nsource = \"tool.sh\"\nlink = true\n");
    EXPECT_NE(not_link.err.find("is not a symbolic link"), std::string::npos) << not_link.err;
}

TEST_F(LinuxPack, ATreesProblemsAreAllToldInOneRun) {
    std::filesystem::create_directories(dir / "bad/sub");
    write_file(dir / "bad/sub/bad\xff.txt", std::string("x"));
    write_file(dir / "bad/setuid", std::string("x"));
    chmod((dir / "bad/setuid").c_str(), 04755);
    ASSERT_EQ(symlink("/etc/passwd", (dir / "bad/absolute").c_str()), 0);
    ASSERT_EQ(symlink("../../x", (dir / "bad/sub/climbing").c_str()), 0);
    ProgramRun run = pack("[[tree]]\nsource = \"bad\"\n");
    EXPECT_EQ(run.exit_status, 1);
    for (const char* told :
         {"name \"sub/bad\\xff.txt\" is not UTF-8",
          "link \"absolute\": its target \"/etc/passwd\" "
          "is absolute",
          "link \"sub/climbing\": its target \"../../x\" leads out of the destination"})
        EXPECT_NE(run.err.find(told), std::string::npos) << told << "\n" << run.err;
    EXPECT_FALSE(file_exists(dir / "setup"));
    // Without the errors it packs, the setuid bit left out with a warning.
    std::filesystem::remove_all(dir / "bad/sub");
    std::filesystem::remove(dir / "bad/absolute");
    ProgramRun packed = pack("[[tree]]\nsource = \"bad\"\n");
    EXPECT_EQ(packed.exit_status, 0) << packed.err;
    EXPECT_NE(packed.err.find("tree " + dir / "bad" +
                              ": setuid: its setuid, setgid or sticky bit is not packed"),
              std::string::npos)
        << packed.err;
    EXPECT_NE(vantrel({"list", "-l", dir / "setup"}).out.find("-rwxr-xr-x "), std::string::npos);
}

TEST_F(LinuxPack, AManifestInAnotherDirectoryAndNamesOfCodePage437) {
    std::filesystem::create_directories(dir / "sub/t");
    write_file(dir / "sub/t/caf\xc3\xa9.txt", std::string("coffee"));
    write_file(dir / "sub/m.toml", std::string("title = \"T\"\n[[tree]]\nsource = \"t\"\n"));
    ProgramRun run = vantrel({"pack", "sub/m.toml", "-o", "setup", "--stub", stub}, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    ProgramRun listed = vantrel({"list", dir / "setup"});
    // Its name converted once: the payload's DOS name is CAF and 0x82, e with acute accent.
    EXPECT_NE(listed.out.find("\nCAF\xc3\xa9.TXT "), std::string::npos) << listed.out;
}

// A manifest of DOS names packs the very bytes it packed before Linux names were there: a
// payload that the vantrel of then made from the same sources, kept as a file (up to the
// trailing record, which depends on the stub too).
TEST_F(LinuxPack, APayloadOfDosNamesIsByteForByteAsBefore) {
    std::filesystem::create_directories(dir / "game/DATA");
    write_file(dir / "game/GAME.EXE", std::string("MZ game\n"));
    chmod((dir / "game/GAME.EXE").c_str(), 0755);
    write_file(dir / "game/DATA/L1.DAT", std::string(3000, 'd'));
    std::filesystem::create_directories(dir / "game/SAVES");
    write_file(dir / "readme.txt", std::string("Read me.\n"));
    for (const char* path : {"game/GAME.EXE", "game/DATA/L1.DAT", "readme.txt"})
        set_time(dir / path, 946684800);
    const std::string flat = "[[file]]\nsource = \"readme.txt\"\n";
    const std::string folders = flat + "[[tree]]\nsource = \"game\"\n";
    for (const auto& [manifest, golden] :
         {std::pair(flat, "dos-names-flat.bin"), std::pair(folders, "dos-names-folders.bin")}) {
        ASSERT_EQ(pack(manifest).exit_status, 0);
        pack::Bytes installer = read_file(dir / "setup");
        // The trailing record behind the end record checks the whole file, stub and all: the
        // payload is compared up to it.
        pack::Bytes payload(installer.begin() + std::ptrdiff_t(stand_in_stub().size()),
                            installer.end() - 24);
        EXPECT_EQ(payload, read_file(std::string(PAYLOAD_DATA) + "/" + golden)) << golden;
    }
}

} // namespace
