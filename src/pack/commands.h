// The packing tool's commands. Each returns the exit status; errors go to standard error.
#pragma once

#include <string>
#include <vector>

#include "pack/signature.h"

namespace pack {

// Where a secret key's password comes from: the first line of a file, a variable, or else the
// terminal.
struct PasswordSource {
    std::string file;
    std::string variable;
};

struct PackOptions {
    std::string manifest;
    std::string output;
    std::string stub;
    bool best = false;
    bool dos = false; // without a stub named: the MS-DOS stub, vantrel-sfx.exe
    std::string
        arch; // the processor of the installer: its stub vantrel-sfx-ARCH ("" the machine's)
    bool quiet = false;
    std::string sign_key; // signs the installer with this secret key: OUTPUT.minisig
    PasswordSource password;
};

int command_pack(const PackOptions& options);
struct ExtractOptions {
    std::string setup;
    std::string directory;
    std::vector<std::string> names;  // DOS names or globs, any case; none selects every file
    bool to_standard_output = false; // the one file named, its bytes on standard output
    // For a file that exists: "never", "always" or "ask"; empty asks on a terminal, else never.
    std::string overwrite;
    bool quiet = false;
};

// The texts and a table of the files; or, `long_form` or for a payload of Linux names by
// default, one line a name as tar t and tar tv give them.
int command_list(const std::string& setup, bool long_form = false);
int command_test(const std::string& setup, bool quiet);
int command_extract(const ExtractOptions& options);
int command_export(const std::string& setup, const std::string& archive, bool quiet);
int command_import(const std::string& archive, const std::string& output,
                   const std::string& manifest, const std::string& stub, bool dos, bool quiet,
                   bool flatten = false, const std::string& arch = "");

struct KeygenOptions {
    std::string key;        // the secret key's file
    std::string public_key; // default KEY.pub
    bool unencrypted = false;
    bool force = false; // replace keys that exist
    PasswordSource password;
    bool quiet = false;
};
int command_keygen(const KeygenOptions& options);

struct SignOptions {
    std::string setup;
    std::string key;
    std::string signature; // default SETUP.minisig
    std::string trusted_comment;
    PasswordSource password;
};
int command_sign(const SignOptions& options);

struct VerifyOptions {
    std::string setup;
    std::string key;       // the public key's file
    std::string signature; // default SETUP.minisig
    bool quiet = false;
};
int command_verify(const VerifyOptions& options);

// For pack --sign: the key is read, its password asked, before any work; the signature of the
// installer (OUTPUT.minisig, or `signature`) once it is written.
SecretKey load_secret_key(const std::string& path, const PasswordSource& source);
void write_signature(const SecretKey& key, const std::string& setup, const std::string& signature,
                     const std::string& trusted_comment);

// The stub to build on when none is named (vantrel-sfx, vantrel-sfx-ARCH for another processor
// than this machine's, or vantrel-sfx.exe for DOS): the one beside this program, else the
// installed one (PREFIX/libexec/vantrel for PREFIX/bin), else, in the build tree, the one this
// build made.
std::string default_stub(bool dos = false, const std::string& arch = "");

} // namespace pack
