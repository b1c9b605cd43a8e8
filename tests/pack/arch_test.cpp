// Installers for every processor the build made a stub for: `pack --arch` builds on that stub,
// `list` names the processor, and the installer, run under its emulator where this machine
// cannot run it, installs the demo exactly as the machine's own installer does.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each file and folder under `root`: its bytes, its mode and its modification time.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        struct stat info;
        lstat(entry.path().c_str(), &info);
        std::ostringstream what;
        what << std::oct << info.st_mode << std::dec << ' ' << info.st_mtime;
        if (entry.is_regular_file()) {
            const pack::Bytes bytes = read_file(entry.path());
            what << ' ' << std::string(bytes.begin(), bytes.end());
        } else {
            what.str(std::to_string(info.st_mode)); // a folder's time is when it was made
        }
        tree[fs::relative(entry.path(), root).string()] = what.str();
    }
    return tree;
}

ProgramRun tool(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    options.arguments = arguments;
    return run_program(VANTREL_TOOL, options);
}

// The sanitizer build's stub is far past the format's limit and carries no payload.
bool stub_carries_payloads() {
    return fs::file_size(VANTREL_SFX) <= 74987;
}

std::vector<std::string> built_architectures() {
    std::vector<std::string> built;
    std::istringstream words(VANTREL_ARCHES);
    for (std::string word; words >> word;) built.push_back(word);
    return built;
}

TEST(Architectures, EachInstallsTheDemoAsTheMachinesOwnDoes) {
    if (!stub_carries_payloads()) GTEST_SKIP() << "this build's stub carries no payload";
    TempDir dir;
    ASSERT_EQ(tool({"-q", "pack", DEMO_MANIFEST, "-o", dir / "setup"}).exit_status, 0);
    ProgramOptions install;
    install.arguments = {"--target", dir / "own"};
    ProgramRun own = run_program(dir / "setup", install);
    ASSERT_EQ(own.exit_status, 0) << own.err;
    const auto expected = tree_of(dir / "own");
    ASSERT_FALSE(expected.empty());
    if (built_architectures().empty()) GTEST_SKIP() << "no stub for another processor was built";
    for (const std::string& arch : built_architectures()) {
        const std::string setup = dir / ("setup-" + arch);
        ProgramRun packed = tool({"-q", "pack", "--arch", arch, DEMO_MANIFEST, "-o", setup});
        ASSERT_EQ(packed.exit_status, 0) << arch << packed.err;
        EXPECT_EQ(program_architecture(setup), arch);
        ProgramRun listed = tool({"list", setup});
        EXPECT_NE(listed.out.find("Runs on:     " + arch + " Linux\n"), std::string::npos)
            << listed.out;
        install.arguments = {"--target", dir / arch};
        ProgramRun run = run_program(setup, install);
        EXPECT_EQ(run.exit_status, own.exit_status) << arch << run.err;
        EXPECT_EQ(run.out, own.out) << arch;
        EXPECT_EQ(run.err, own.err) << arch;
        EXPECT_EQ(tree_of(dir / arch), expected) << arch;
    }
}

TEST(Architectures, AStubOfAnotherProcessorIsRefused) {
    if (!stub_carries_payloads()) GTEST_SKIP() << "this build's stub carries no payload";
    TempDir dir;
    const std::string other = program_architecture(VANTREL_SFX) == "i386" ? "aarch64" : "i386";
    ProgramRun packed =
        tool({"pack", "--arch", other, "--stub", VANTREL_SFX, DEMO_MANIFEST, "-o", dir / "setup"});
    EXPECT_EQ(packed.exit_status, 1);
    EXPECT_NE(
        packed.err.find("is for " + program_architecture(VANTREL_SFX) + " Linux, not for " + other),
        std::string::npos)
        << packed.err;
    EXPECT_FALSE(fs::exists(dir / "setup"));
    ProgramRun unknown = tool({"pack", "--arch", "sparc", DEMO_MANIFEST, "-o", dir / "setup"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_FALSE(fs::exists(dir / "setup"));
    ProgramRun with_dos =
        tool({"pack", "--arch", "i386", "--dos", DEMO_MANIFEST, "-o", dir / "setup"});
    EXPECT_EQ(with_dos.exit_status, 2);
}

} // namespace
