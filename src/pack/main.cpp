// vantrel: builds self-extracting installers and lists, tests and extracts them.
#include <CLI/CLI.hpp>

#include "pack/commands.h"

int main(int argc, char** argv) {
    CLI::App app{
        "vantrel: builds text-mode self-extracting installers, and lists, tests and extracts them"};
    app.set_version_flag("--version", "vantrel " VANTREL_VERSION);
    app.require_subcommand(1);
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

    CLI::App* test = app.add_subcommand("test", "decode every file and check its CRC-16");
    test->add_option("setup", setup, "the installer")->required()->check(CLI::ExistingFile);

    std::string dir;
    CLI::App* extract =
        app.add_subcommand("extract", "unpack an installer's files without a screen");
    extract->add_option("setup", setup, "the installer")->required()->check(CLI::ExistingFile);
    extract->add_option("-d,--directory", dir, "where the files go")->required();

    std::string archive;
    CLI::App* exporting =
        app.add_subcommand("export", "write an installer's files as an .lzh archive");
    exporting->add_option("setup", setup, "the installer")->required()->check(CLI::ExistingFile);
    exporting->add_option("-o,--output", archive, "the archive to write")->required();

    std::string manifest, stub, output;
    CLI::App* import =
        app.add_subcommand("import", "build an installer from an .lzh archive's -lh5- files");
    import->add_option("archive", archive, "the archive")->required()->check(CLI::ExistingFile);
    import->add_option("-o,--output", output, "the installer to write")->required();
    import
        ->add_option("--manifest", manifest, "the manifest with the texts (its files are not used)")
        ->required()
        ->check(CLI::ExistingFile);
    bool import_dos = false;
    CLI::Option* import_stub = import->add_option("--stub", stub, "the installer stub");
    import->add_flag("--dos", import_dos, "build an MS-DOS installer: the stub vantrel-sfx.exe")
        ->excludes(import_stub);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end well; a command line that cannot be read ends with 2, as
        // usage errors do, whichever of CLI11's own codes it carries.
        return app.exit(error) == 0 ? 0 : 2;
    }
    pack_options.quiet = quiet;
    if (*pack) return pack::command_pack(pack_options);
    if (*list) return pack::command_list(setup);
    if (*test) return pack::command_test(setup, quiet);
    if (*extract) return pack::command_extract(setup, dir, quiet);
    if (*exporting) return pack::command_export(setup, archive, quiet);
    if (*import) return pack::command_import(archive, output, manifest, stub, import_dos, quiet);
    return 2;
}
