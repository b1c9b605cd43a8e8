// What the packing tool reads: the intro's and the closing's sizes checked before they are read,
// and files whose size stat does not know (under /proc) read to their end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Inputs : public ::testing::Test {
protected:
    void SetUp() override { write_file(stub, stand_in_stub()); }
    ProgramRun vantrel(std::vector<std::string> arguments) {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.working_directory = dir.path();
#ifndef __SANITIZE_ADDRESS__ // the sanitizers reserve more address space than any such limit
        options.memory_limit = 512 << 20; // far less than the files below would take
#endif
        return run_program(VANTREL_TOOL, options);
    }
    TempDir dir;
    std::string stub = dir / "stub";
};

std::string text_of(const pack::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// A huge intro or closing is refused from its size, with the manifest's other errors, before a
// byte of it is read: both files are holes of 5 GB.
TEST_F(Inputs, OversizedIntroAndClosingAreRefusedUnread) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
    for (const char* name : {"huge.ans", "huge.txt"}) {
        write_file(dir / name, std::string());
        ASSERT_EQ(truncate((dir / name).c_str(), off_t(5000000000)), 0);
    }
    write_file(dir / "setup.toml", "title = \"" + std::string(80, 't') +
                                       "\"\nintro = \"huge.ans\"\nclosing = \"huge.txt\"\n");
    ProgramRun run = vantrel({"pack", dir / "setup.toml", "-o", dir / "setup", "--stub", stub});
    EXPECT_EQ(run.exit_status, 1);
    const std::string at = "vantrel: " + dir / "setup.toml";
    EXPECT_EQ(run.err, at + ":2:1: intro: " + dir / "huge.ans" +
                           " is 5000000000 bytes, at most 1048576 fit\n" + at + ":3:1: closing: " +
                           dir / "huge.txt" + " is 5000000000 bytes, at most 65536 fit\n" + at +
                           ": file: the installation has no files: give a [[file]] or a [[tree]] "
                           "that brings one\n" +
                           at + ":1:1: title: 80 characters, at most 79 fit\n");
    EXPECT_FALSE(file_exists(dir / "setup"));
}

// /proc/version says 0 bytes in stat and holds a line of text: as a source, an intro and a
// closing it is taken whole.
TEST_F(Inputs, FilesUnderProcAreReadToTheirEnd) {
    struct stat info;
    ASSERT_EQ(stat("/proc/version", &info), 0);
    ASSERT_EQ(info.st_size, 0);
    const pack::Bytes version = read_file("/proc/version");
    ASSERT_GT(version.size(), 10u);
    write_file(dir / "setup.toml",
               std::string("title = \"Proc\"\nintro = \"/proc/version\"\nclosing = "
                           "\"/proc/version\"\n[[file]]\nsource = \"/proc/version\"\n"));
    ProgramRun run = vantrel({"pack", dir / "setup.toml", "-o", dir / "setup", "--stub", stub});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    ProgramRun listed = vantrel({"list", dir / "setup"});
    EXPECT_NE(listed.out.find("1 file, " + std::to_string(version.size()) + " bytes"),
              std::string::npos)
        << listed.out;
    ProgramRun extracted = vantrel({"extract", "-c", dir / "setup", "VERSION"});
    EXPECT_EQ(extracted.out, text_of(version));
    // The closing text, its LF as CR LF, stands in the header as it is.
    std::string closing = text_of(version);
    closing.insert(closing.size() - 1, "\r");
    const std::string installer = text_of(read_file(dir / "setup"));
    EXPECT_NE(installer.find(closing), std::string::npos);
    // And the intro picture's first row begins with the text.
    const std::string first_word = closing.substr(0, closing.find(' '));
    std::string row;
    std::size_t intro = installer.find("$$$V_START$$$") + 13 + 482;
    for (std::size_t i = 0; i < first_word.size(); ++i) row += installer[intro + 2 * i];
    EXPECT_EQ(row, first_word);
}
