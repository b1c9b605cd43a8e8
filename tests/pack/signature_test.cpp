// Signatures in minisign's format, with minisign itself as the oracle: it verifies ours and signs
// with our keys; we verify its signatures and sign with its keys. A wrong key, a damaged
// signature and another file's signature each fail with their own message; a password reaches
// nothing but the key's scrypt.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/installer_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

class Signatures : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "stub", stand_in_stub());
        write_file(dir / "a.txt", std::string("signed bytes\n"));
        write_file(dir / "setup.toml", std::string("title = \"Signed\"\n[[file]]\n"
                                                   "source = \"a.txt\"\n"));
        ASSERT_EQ(vantrel({"pack", "setup.toml", "-o", "setup", "--stub", "stub"}).exit_status, 0);
    }
    ProgramRun vantrel(std::vector<std::string> arguments, std::vector<std::string> env = {}) {
        ProgramOptions options;
        options.arguments = std::move(arguments);
        options.environment = std::move(env);
        options.working_directory = dir.path();
        return run_program(VANTREL_TOOL, options);
    }
    // minisign in the test's directory; `input` on its standard input (a password).
    int minisign(const std::string& arguments, const std::string& input = "") {
        const std::string command = "cd '" + dir.path() + "' && printf '" + input +
                                    "' | minisign " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }
    std::string text(const std::string& name) {
        pack::Bytes bytes = read_file(dir / name);
        return std::string(bytes.begin(), bytes.end());
    }
    TempDir dir;
};

} // namespace

TEST_F(Signatures, OursAndMinisignsVerifyEachOther) {
    ProgramRun made = vantrel({"keygen", "ours", "--unencrypted"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    struct stat info;
    ASSERT_EQ(stat((dir / "ours").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the secret key is its owner's alone";
    ASSERT_EQ(vantrel({"sign", "setup", "--key", "ours"}).exit_status, 0);
    EXPECT_EQ(minisign("-Vm setup -p ours.pub"), 0);
    EXPECT_EQ(minisign("-Sm setup -s ours -x by-minisign.minisig"), 0) << "minisign takes our key";
    ProgramRun checked =
        vantrel({"verify", "setup", "--key", "ours.pub", "-x", "by-minisign.minisig"});
    EXPECT_EQ(checked.exit_status, 0) << checked.err;

    ASSERT_EQ(minisign("-G -W -p theirs.pub -s theirs.key"), 0);
    ASSERT_EQ(minisign("-Sm setup -s theirs.key -x theirs.minisig"), 0);
    checked = vantrel({"verify", "setup", "--key", "theirs.pub", "-x", "theirs.minisig"});
    EXPECT_EQ(checked.exit_status, 0) << checked.err;
    EXPECT_NE(checked.out.find("trusted comment: timestamp:"), std::string::npos) << checked.out;
    ASSERT_EQ(vantrel({"sign", "setup", "--key", "theirs.key", "-x", "ours-with-theirs.minisig",
                       "-t", "release 1.0"})
                  .exit_status,
              0);
    EXPECT_EQ(minisign("-Vm setup -p theirs.pub -x ours-with-theirs.minisig"), 0);
    EXPECT_NE(text("ours-with-theirs.minisig").find("trusted comment: release 1.0\n"),
              std::string::npos);
}

// Encrypted by scrypt as minisign encrypts: minisign opens our key with the password and we open
// its. The password is never printed and stands in no file but, encrypted, the key's.
TEST_F(Signatures, PasswordsComeFromAFileOrAVariableAndGoNowhereElse) {
    const std::string password = "correct horse 42";
    write_file(dir / "password", password + "\n");
    ProgramRun made = vantrel({"keygen", "locked", "--password-file", "password"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_EQ(made.out.find(password), std::string::npos);
    EXPECT_EQ(text("locked").find(password), std::string::npos);
    EXPECT_NE(text("locked").find("encrypted secret key"), std::string::npos);
    EXPECT_EQ(minisign("-Sm setup -s locked -x minisign.minisig", password + "\\n"), 0)
        << "minisign opens our key with the password";
    EXPECT_EQ(
        vantrel({"verify", "setup", "--key", "locked.pub", "-x", "minisign.minisig"}).exit_status,
        0);

    ProgramRun wrong =
        vantrel({"sign", "setup", "--key", "locked", "--password-env", "KEY_PASSWORD"},
                {"KEY_PASSWORD=not it"});
    EXPECT_EQ(wrong.exit_status, 1);
    EXPECT_EQ(wrong.err,
              "vantrel: locked: the password is not this key's (or the key is damaged)\n");
    EXPECT_FALSE(file_exists(dir / "setup.minisig"));

    // pack --sign asks for the key before it packs, and signs what it wrote.
    ProgramRun packed = vantrel({"pack", "setup.toml", "-o", "signed", "--stub", "stub", "--sign",
                                 "locked", "--password-env", "KEY_PASSWORD"},
                                {"KEY_PASSWORD=" + password});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(packed.out, "1 file packed into signed (" +
                              std::to_string(std::filesystem::file_size(dir / "signed")) +
                              " bytes)\n");
    EXPECT_EQ(minisign("-Vm signed -p locked.pub"), 0);
}

// Each way a check fails has its own message and status 1.
TEST_F(Signatures, AWrongKeyADamagedSignatureAndAnotherFileAreToldApart) {
    ASSERT_EQ(vantrel({"keygen", "one", "--unencrypted"}).exit_status, 0);
    ASSERT_EQ(vantrel({"keygen", "two", "--unencrypted"}).exit_status, 0);
    ASSERT_EQ(vantrel({"sign", "setup", "--key", "one"}).exit_status, 0);
    const std::string signature = text("setup.minisig");
    std::string comment_changed = signature;
    comment_changed.replace(comment_changed.find("file:setup"), 10, "file:other");
    std::string line_changed = signature;
    std::size_t second_line = line_changed.find('\n') + 1;
    line_changed[second_line + 20] = line_changed[second_line + 20] == 'A' ? 'B' : 'A';
    pack::Bytes other = read_file(dir / "setup");
    other.back() ^= 1;
    write_file(dir / "other", other);
    write_file(dir / "other.minisig", signature);
    struct Case {
        const char* what;
        std::string file, key, signature, error;
    };
    const Case cases[] = {
        {"another key", "setup", "two.pub", signature,
         "the signature was made with another key (key ID "},
        {"the trusted comment changed", "setup", "one.pub", comment_changed,
         "the signature file is damaged: its signature or its trusted comment was changed"},
        {"the signature changed", "setup", "one.pub", line_changed,
         "the signature file is damaged"},
        {"not a signature", "setup", "one.pub", "hello\n",
         "the signature file is damaged: it is not in minisign's form"},
        {"another file", "other", "one.pub", signature,
         "the signature is not this file's: other is not the file that was signed"},
    };
    for (const Case& c : cases) {
        write_file(dir / (c.file + ".minisig"), c.signature);
        ProgramRun checked = vantrel({"verify", c.file, "--key", c.key});
        EXPECT_EQ(checked.exit_status, 1) << c.what;
        EXPECT_NE(checked.err.find(c.error), std::string::npos) << c.what << ": " << checked.err;
        EXPECT_EQ(checked.out, "") << c.what;
    }
}

TEST_F(Signatures, KeysAreNotReplacedUnlessAsked) {
    ASSERT_EQ(vantrel({"keygen", "key", "--unencrypted"}).exit_status, 0);
    const std::string before = text("key");
    ProgramRun again = vantrel({"keygen", "key", "--unencrypted"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.err, "vantrel: key exists; --force replaces it\n");
    EXPECT_EQ(text("key"), before);
    EXPECT_EQ(vantrel({"keygen", "key", "--unencrypted", "--force"}).exit_status, 0);
    EXPECT_NE(text("key"), before);
}
