// vantrel: builds self-extracting installers and lists, tests and extracts them.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "pack/commands.h"

int main(int argc, char** argv) {
    CLI::App app{
        "vantrel: builds text-mode self-extracting installers, and lists, tests and extracts them"};
    app.set_version_flag("--version", "vantrel " VANTREL_VERSION);
    app.require_subcommand(1);
    // -q after the command as well as before it (the commands take this when they are made).
    app.fallthrough();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print nothing but errors");

    pack::PackOptions pack_options;
    CLI::App* pack = app.add_subcommand("pack", "build an installer from a manifest");
    pack->add_option("manifest", pack_options.manifest, "the manifest (TOML)")
        ->required()
        ->check(CLI::ExistingFile);
    pack->add_option("-o,--output", pack_options.output, "the installer to write")->required();
    CLI::Option* pack_stub =
        pack->add_option("--stub", pack_options.stub,
                         "the installer stub (default: vantrel-sfx beside vantrel or in "
                         "../lib/vantrel)");
    pack->add_flag("--dos", pack_options.dos, "build an MS-DOS installer: the stub vantrel-sfx.exe")
        ->excludes(pack_stub);
    pack->add_flag("--best", pack_options.best, "compress harder: near-optimal parsing");

    std::string setup;
    CLI::App* list = app.add_subcommand("list", "show an installer's texts and files");
    list->add_option("setup", setup, "the installer")->required()->check(CLI::ExistingFile);
    bool long_list = false;
    list->add_flag("-l,--long", long_list,
                   "one line a name with its mode, size and date, as tar tv shows them");

    CLI::App* test = app.add_subcommand("test", "decode every file and check its CRC-16");
    test->add_option("setup", setup, "the installer")->required()->check(CLI::ExistingFile);

    pack::ExtractOptions extract_options;
    CLI::App* extract = app.add_subcommand(
        "extract", "unpack an installer's files without a screen, or one of them to stdout");
    extract->add_option("setup", extract_options.setup, "the installer")
        ->required()
        ->check(CLI::ExistingFile);
    extract->add_option("names", extract_options.names,
                        "only these files: DOS names or globs (* ? [...]), any case");
    CLI::Option* extract_dir =
        extract->add_option("-d,--directory", extract_options.directory, "where the files go");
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
    exporting->add_option("setup", setup, "the installer")->required()->check(CLI::ExistingFile);
    exporting->add_option("-o,--output", archive, "the archive to write")->required();

    std::string manifest, stub, output;
    CLI::App* import = app.add_subcommand("import", "build an installer from an .lzh archive");
    import->add_option("archive", archive, "the archive")->required()->check(CLI::ExistingFile);
    import->add_option("-o,--output", output, "the installer to write")->required();
    import
        ->add_option("--manifest", manifest,
                     "the manifest with the texts, and descriptions for files of the same path")
        ->required()
        ->check(CLI::ExistingFile);
    bool import_dos = false;
    bool flatten = false;
    import->add_flag("--flatten", flatten,
                     "put every file at the top of the destination, whatever its folder");
    CLI::Option* import_stub = import->add_option("--stub", stub, "the installer stub");
    import->add_flag("--dos", import_dos, "build an MS-DOS installer: the stub vantrel-sfx.exe")
        ->excludes(import_stub);

    // The first word that is not an option names the command; one that names none is said as
    // such, not as an argument that was not expected.
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({}))
            known = known || command->get_name() == word;
        if (known) break;
        std::fprintf(stderr, "vantrel: no command '%s'; try vantrel --help\n", word.c_str());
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
        // Files go to a directory, or one file's bytes to standard output.
        if (extract_options.to_standard_output ? extract_options.names.size() != 1
                                               : extract_options.directory.empty()) {
            std::fprintf(stderr, "vantrel: extract takes -d DIRECTORY, or -c and the name of "
                                 "one file\nRun with --help for more information.\n");
            return 2;
        }
        if (always) extract_options.overwrite = "always";
        extract_options.quiet = quiet;
        return pack::command_extract(extract_options);
    }
    if (*exporting) return pack::command_export(setup, archive, quiet);
    if (*import)
        return pack::command_import(archive, output, manifest, stub, import_dos, quiet, flatten);
    return 2;
}
