// vantrel: builds self-extracting installers and lists, tests and extracts them.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "pack/command_line.h"
#include "pack/command_support.h"
#include "pack/commands.h"

int main(int argc, char** argv) {
    CLI::App app{
        "vantrel: builds text-mode self-extracting installers, and lists, tests and extracts them"};
    app.set_version_flag("--version", "vantrel " VANTREL_VERSION
                                      "\nCopyright (C) 2026-2027 the Vantrel developers\n"
                                      "This is free software under the zlib licence; there is NO "
                                      "warranty.");
    app.require_subcommand(1);
    pack::say_errors_as_vantrel(app);
    // -q after the command as well as before it (the commands take this when they are made).
    app.fallthrough();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print nothing but errors");

    pack::PackOptions pack_options;
    CLI::App* pack = app.add_subcommand("pack", "build an installer from a manifest");
    pack->add_option("manifest", pack_options.manifest, "the manifest (TOML)")
        ->required()
        ->check(pack::input_file());
    pack->add_option("-o,--output", pack_options.output, "the installer to write")->required();
    CLI::Option* pack_stub =
        pack->add_option("--stub", pack_options.stub,
                         "the installer stub (default: vantrel-sfx beside vantrel or where "
                         "the install put it)");
    CLI::Option* pack_dos = pack->add_flag("--dos", pack_options.dos,
                                           "build an MS-DOS installer: the stub vantrel-sfx.exe")
                                ->excludes(pack_stub);
    pack->add_option("--arch", pack_options.arch,
                     "the processor of a Linux installer: x86-64, i386 or aarch64 (default: "
                     "this machine's; its stub vantrel-sfx-ARCH)")
        ->check(CLI::IsMember(pack::known_architectures))
        ->excludes(pack_dos);
    pack->add_flag("--best", pack_options.best, "compress harder: near-optimal parsing");
    CLI::Option* pack_sign = pack->add_option(
        "--sign", pack_options.sign_key, "sign the installer with this secret key: OUTPUT.minisig");
    // Where a secret key's password comes from, for scripts; else it is asked on the terminal.
    auto password_options = [](CLI::App* command, pack::PasswordSource& source) {
        CLI::Option* file = command->add_option(
            "--password-file", source.file, "read the key's password from this file's first line");
        command
            ->add_option("--password-env", source.variable,
                         "read the key's password from this environment variable")
            ->excludes(file);
        return file;
    };
    password_options(pack, pack_options.password)->needs(pack_sign);

    std::string setup;
    CLI::App* list = app.add_subcommand("list", "show an installer's texts and files");
    list->add_option("setup", setup, "the installer")->required()->check(pack::input_file());
    bool long_list = false;
    list->add_flag("-l,--long", long_list,
                   "one line a name with its mode, size and date, as tar tv shows them");

    CLI::App* test = app.add_subcommand("test", "decode every file and check its CRC-16");
    test->add_option("setup", setup, "the installer")->required()->check(pack::input_file());

    pack::ExtractOptions extract_options;
    CLI::App* extract = app.add_subcommand(
        "extract", "unpack an installer's files without a screen, or one of them to stdout");
    extract->add_option("setup", extract_options.setup, "the installer")
        ->required()
        ->check(pack::input_file());
    extract->add_option("names", extract_options.names,
                        "only these files: DOS names or globs (* ? [...]), any case");
    CLI::Option* extract_dir =
        extract->add_option("-d,--directory", extract_options.directory,
                            "where the files go (default: the current directory)");
    extract
        ->add_flag("-c,--stdout", extract_options.to_standard_output,
                   "write the one file named to standard output")
        ->excludes(extract_dir);
    CLI::Option* overwrite =
        extract
            ->add_option("--overwrite", extract_options.overwrite,
                         "for files that exist: never, always or ask (default: ask on a "
                         "terminal, else never)")
            ->check(CLI::IsMember({"never", "always", "ask"}));
    bool always = false;
    extract->add_flag("-y,--yes", always, "overwrite files that exist (--overwrite always)")
        ->excludes(overwrite);

    std::string archive;
    CLI::App* exporting =
        app.add_subcommand("export", "write an installer's files as an .lzh archive");
    exporting->add_option("setup", setup, "the installer")->required()->check(pack::input_file());
    exporting->add_option("-o,--output", archive, "the archive to write")->required();

    std::string manifest, stub, output;
    CLI::App* import = app.add_subcommand("import", "build an installer from an .lzh archive");
    import->add_option("archive", archive, "the archive")->required()->check(pack::input_file());
    import->add_option("-o,--output", output, "the installer to write")->required();
    import
        ->add_option("--manifest", manifest,
                     "the manifest with the texts, and descriptions for files of the same path")
        ->required()
        ->check(pack::input_file());
    bool import_dos = false;
    bool flatten = false;
    import->add_flag("--flatten", flatten,
                     "put every file at the top of the destination, whatever its folder");
    CLI::Option* import_stub = import->add_option("--stub", stub, "the installer stub");
    CLI::Option* import_dos_flag =
        import->add_flag("--dos", import_dos, "build an MS-DOS installer: the stub vantrel-sfx.exe")
            ->excludes(import_stub);
    std::string import_arch;
    import
        ->add_option("--arch", import_arch,
                     "the processor of a Linux installer: x86-64, i386 or aarch64 (default: "
                     "this machine's)")
        ->check(CLI::IsMember(pack::known_architectures))
        ->excludes(import_dos_flag);

    pack::KeygenOptions keygen_options;
    CLI::App* keygen =
        app.add_subcommand("keygen", "make a key pair for signatures (minisign's format)");
    keygen->add_option("key", keygen_options.key, "the secret key to write")->required();
    keygen->add_option("-p,--public-key", keygen_options.public_key,
                       "the public key to write (default: KEY.pub)");
    CLI::Option* unencrypted = keygen->add_flag("--unencrypted", keygen_options.unencrypted,
                                                "store the secret key without a password");
    password_options(keygen, keygen_options.password)->excludes(unencrypted);
    keygen->add_flag("-f,--force", keygen_options.force, "replace keys that exist");

    pack::SignOptions sign_options;
    CLI::App* sign = app.add_subcommand("sign", "sign an installer: SETUP.minisig");
    sign->add_option("setup", sign_options.setup, "the file to sign")
        ->required()
        ->check(pack::input_file());
    sign->add_option("--key", sign_options.key, "the secret key")
        ->required()
        ->check(pack::input_file());
    sign->add_option("-x,--signature", sign_options.signature,
                     "the signature to write (default: SETUP.minisig)");
    sign->add_option("-t,--trusted-comment", sign_options.trusted_comment,
                     "the signed comment (default: the time and the file's name)");
    password_options(sign, sign_options.password);

    pack::VerifyOptions verify_options;
    CLI::App* verify = app.add_subcommand("verify", "check an installer's signature");
    verify->add_option("setup", verify_options.setup, "the signed file")
        ->required()
        ->check(pack::input_file());
    verify->add_option("--key", verify_options.key, "the public key")
        ->required()
        ->check(pack::input_file());
    verify->add_option("-x,--signature", verify_options.signature,
                       "the signature (default: SETUP.minisig)");

    // A word that names no command or option is said as such, before CLI11's other checks.
    if (const std::string unknown = pack::unknown_word(app, argc, argv); !unknown.empty()) {
        std::fprintf(stderr, "%s\n", unknown.c_str());
        return 2;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end well; a command line that cannot be read ends with 2, as
        // usage errors do, whichever of CLI11's own codes it carries.
        return app.exit(error) == 0 ? 0 : 2;
    }
    pack_options.quiet = quiet;
    if (*pack) return pack::command_pack(pack_options);
    if (*list) return pack::command_list(setup, long_list);
    if (*test) return pack::command_test(setup, quiet);
    if (*extract) {
        // Files go to a directory (the current one by default), or one file's bytes to
        // standard output.
        if (extract_options.to_standard_output && extract_options.names.size() != 1) {
            std::fprintf(stderr, "vantrel: extract: -c takes the name of one file; try vantrel "
                                 "extract --help\n");
            return 2;
        }
        if (extract_options.directory.empty()) extract_options.directory = ".";
        if (always) extract_options.overwrite = "always";
        extract_options.quiet = quiet;
        return pack::command_extract(extract_options);
    }
    if (*exporting) return pack::command_export(setup, archive, quiet);
    if (*import)
        return pack::command_import(archive, output, manifest, stub, import_dos, quiet, flatten,
                                    import_arch);
    keygen_options.quiet = quiet;
    verify_options.quiet = quiet;
    if (*keygen) return pack::command_keygen(keygen_options);
    if (*sign) return pack::command_sign(sign_options);
    if (*verify) return pack::command_verify(verify_options);
    return 2;
}
