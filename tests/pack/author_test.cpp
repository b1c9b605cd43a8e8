// What an author asks of the installer beyond its files, as the packing tool takes it from the
// manifest and writes it: a version, a licence, a program to run after, a first screen that is
// never blank.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "pack/author_sections.h"
#include "pack/installer_reader.h"
#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Author : public ::testing::Test {
protected:
    void SetUp() override {
        pack::Bytes stand_in(16000, 0x90);
        stand_in[0] = 0x7f, stand_in[1] = 'E', stand_in[2] = 'L', stand_in[3] = 'F';
        write_file(stub, stand_in);
        write_file(dir / "LICENSE.TXT", std::string("The terms.\r\nSecond line.\r\n"));
        write_file(dir / "frobctl", std::string("#!/bin/sh\nexit 0\n"));
        chmod((dir / "frobctl").c_str(), 0755);
        write_file(dir / "notes.txt", std::string("notes"));
    }
    // A manifest of `fields` and three files: the licence, a program in BIN, a plain file.
    ProgramRun pack(const std::string& fields) {
        write_file(dir / "setup.toml", fields + R"(
[[file]]
source = "LICENSE.TXT"
[[file]]
source = "frobctl"
name = "BIN\\FROBCTL"
[[file]]
source = "notes.txt"
)");
        ProgramOptions options;
        options.arguments = {"pack", dir / "setup.toml", "-o", dir / "setup", "--stub", stub};
        return run_program(VANTREL_TOOL, options);
    }
    ProgramRun list() {
        ProgramOptions options;
        options.arguments = {"list", dir / "setup"};
        return run_program(VANTREL_TOOL, options);
    }
    pack::InstallerContents contents() {
        return pack::read_installer_with_folders(read_file(dir / "setup"));
    }
    // The text of the intro picture's row.
    std::string intro_row(int row) {
        pack::InstallerContents read = contents();
        std::string text;
        for (int col = 0; col < 80; ++col)
            text += char(read.header.intro_screen[std::size_t(row * 80 + col) * 2]);
        return text;
    }
    TempDir dir;
    std::string stub = dir / "stub";
};

} // namespace

TEST_F(Author, AllOfThemTravelInTheTableAndListShowsThem) {
    ProgramRun run = pack("title = \"Frob 2 Setup\"\nversion = \"2.3.1\"\nlicence = "
                          "\"license.txt\"\nrun = 'bin/frobctl --self-test \"two words\"'\n");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    pack::AuthorFields author = pack::author_fields(contents().sections);
    EXPECT_EQ(author.version, "2.3.1");
    EXPECT_EQ(author.licence, "LICENSE.TXT");
    EXPECT_EQ(std::string(author.licence_text.begin(), author.licence_text.end()),
              "The terms.\r\nSecond line.\r\n");
    EXPECT_EQ(author.run_program, "BIN\\FROBCTL");
    EXPECT_EQ(author.run_arguments, "--self-test \"two words\"");
    ProgramRun listed = list();
    EXPECT_NE(listed.out.find("Version:     2.3.1\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Licence:     LICENSE.TXT (26 bytes, to be accepted)\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Run after:   BIN\\FROBCTL --self-test \"two words\"\n"),
              std::string::npos)
        << listed.out;
    // `license` is the same field; one of the two only.
    ASSERT_EQ(pack("title = \"T\"\nlicense = \"LICENSE.TXT\"\n").exit_status, 0);
    EXPECT_EQ(pack::author_fields(contents().sections).licence, "LICENSE.TXT");
}

TEST_F(Author, NothingAskedKeepsTheTableAway) {
    write_file(dir / "setup.toml", "title = \"T\"\n[[file]]\nsource = \"notes.txt\"\n");
    ProgramOptions options;
    options.arguments = {"pack", dir / "setup.toml", "-o", dir / "setup", "--stub", stub};
    ASSERT_EQ(run_program(VANTREL_TOOL, options).exit_status, 0);
    EXPECT_FALSE(contents().has_folder_table);
    // A version alone is a section, so the table comes with it.
    ASSERT_EQ(pack("title = \"T\"\nversion = \"1.0\"\n").exit_status, 0);
    EXPECT_TRUE(contents().has_folder_table);
    EXPECT_EQ(contents().sections.count("vers"), 1u);
}

TEST_F(Author, WithoutAnIntroTheFirstScreenShowsTitleVersionAndKeys) {
    ASSERT_EQ(pack("title = \"Frob 2 Setup\"\nversion = \"2.3.1\"\n").exit_status, 0);
    EXPECT_EQ(intro_row(0).substr(0, 14), " Frob 2 Setup ");
    EXPECT_NE(intro_row(10).find("Frob 2 Setup"), std::string::npos) << intro_row(10);
    EXPECT_NE(intro_row(11).find("Version 2.3.1"), std::string::npos) << intro_row(11);
    EXPECT_NE(intro_row(13).find("Press any key"), std::string::npos) << intro_row(13);
    // In the main screen's colours: the bar black on grey, the box white on blue.
    pack::InstallerContents read = contents();
    EXPECT_EQ(read.header.intro_screen[1], 0x70);
    EXPECT_EQ(read.header.intro_screen[(10 * 80 + 40) * 2 + 1] & 0xF0, 0x10);
    // Without a version, no line for it.
    ASSERT_EQ(pack("title = \"Frob 2 Setup\"\n").exit_status, 0);
    EXPECT_EQ(intro_row(11).find("Version"), std::string::npos);
    EXPECT_NE(intro_row(12).find("Press any key"), std::string::npos) << intro_row(12);
}

TEST_F(Author, AnIntroTextAsksForTheVersionAndTheTitle) {
    write_file(dir / "intro.txt", std::string("Welcome to {title}, version {version}.\n"));
    ASSERT_EQ(pack("title = \"Frob\"\nversion = \"2.3.1\"\nintro = \"intro.txt\"\n").exit_status,
              0);
    EXPECT_EQ(intro_row(0).substr(0, 32), "Welcome to Frob, version 2.3.1. ");
    write_file(dir / "intro.ans", std::string("\x1b[1;33mV{version}\x1b[0m"));
    ASSERT_EQ(pack("title = \"Frob\"\nversion = \"2.3.1\"\nintro = \"intro.ans\"\n").exit_status,
              0);
    EXPECT_EQ(intro_row(0).substr(0, 7), "V2.3.1 ");
    ProgramRun none = pack("title = \"Frob\"\nintro = \"intro.txt\"\n");
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err, "vantrel: " + dir / "setup.toml" +
                            ":2:1: intro: the picture asks for {version}, but the manifest has "
                            "no version\n");
}

TEST_F(Author, WhatCannotBeInstalledIsRefusedWhenPacked) {
    const std::pair<std::string, std::string> cases[] = {
        {"version = \"" + std::string(41, '9') + "\"", "version: 41 characters, at most 40 fit"},
        {"version = \"1\\t2\"", "version: holds a control character"},
        {"licence = \"GONE.TXT\"",
         "licence: \"GONE.TXT\" is none of the files; the licence is a file of the installation"},
        {"licence = \"LICENSE.TXT\"\nlicense = \"LICENSE.TXT\"",
         "license: give the licence once, as licence or as license"},
        {"run = \"frobctl\"",
         "run: \"frobctl\" is none of the files; only a program of the installation runs"},
        {"run = \"notes.txt\"",
         "run: NOTES.TXT is not a program: give it executable = true (or a DOS program's .EXE, "
         ".COM or .BAT)"},
        {"run = \"/bin/sh -c reboot\"",
         "run: \"/bin/sh\" is none of the files; only a program of the installation runs"},
        {"run = \"bin/frobctl > /etc/passwd\"",
         "run: \"bin/frobctl > /etc/passwd\" has a quote not closed, a control character or one "
         "of < > |; the program is started with no shell"},
        {"run = 'bin/frobctl \"open'",
         "run: \"bin/frobctl \"open\" has a quote not closed, a control character or one of < "
         "> |; the program is started with no shell"},
        {"run = \"bin/frobctl " + std::string(110, 'x') + "\"",
         "run: 122 characters, at most 120 fit"},
        {"run = \"  \"", "run: names no program"},
    };
    for (const auto& [line, error] : cases) {
        ProgramRun run = pack("title = \"T\"\n" + line + "\n");
        EXPECT_EQ(run.exit_status, 1) << line;
        // One error, at its field's place in the manifest.
        EXPECT_EQ(run.err.rfind("vantrel: " + dir / "setup.toml:", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(": " + error + "\n"), std::string::npos) << line << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(file_exists(dir / "setup")) << line;
    }
    // A licence larger than the table can carry beside the rest.
    write_file(dir / "LICENSE.TXT", std::string(48001, 'L'));
    ProgramRun big = pack("title = \"T\"\nlicence = \"LICENSE.TXT\"\n");
    EXPECT_EQ(big.exit_status, 1);
    EXPECT_EQ(big.err, "vantrel: " + dir / "setup.toml" + ":2:1: licence: " + dir / "LICENSE.TXT" +
                           " is 48001 bytes, at most 48000 fit\n");
}
