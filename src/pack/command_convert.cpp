// Converting between an installer and an LZH archive of the same members.
#include <cstdio>
#include <stdexcept>

#include "compress/lh5_encoder.h"
#include "compress/literal_stream.h"
#include "pack/command_support.h"
#include "pack/commands.h"
#include "pack/folders.h"
#include "pack/lzh_decoder.h"
#include "pack/lzh_import.h"
#include "pack/lzh_reader.h"
#include "pack/lzh_writer.h"
#include "pack/manifest.h"
#include "pack/names.h"
#include "platform/posix/host_basics.h"

namespace pack {

int command_export(const std::string& setup, const std::string& archive, bool quiet) {
    try {
        refuse_output_over(archive, {setup});
        Bytes file = read_all(setup);
        InstallerContents contents = read_installer_with_folders(file);
        std::vector<LzhOutMember> members;
        if (contents.has_linux_names) members = linux_members(contents, file);
        // A payload with folders and programs gives each member its directory and Unix mode,
        // and each empty folder a directory member; a flat one exports as it always did.
        const bool tree = contents.has_folder_table;
        for (const EntryRecord& entry : contents.entries) {
            if (contents.has_linux_names) break; // taken by their Linux names above
            LzhOutMember member;
            member.name = entry.name;
            member.directory = entry.folder;
            if (tree) member.unix_mode = entry.executable ? 0100755 : 0100644;
            member.unix_time = std::uint32_t(unix_time_of_dos(entry.file_date, entry.file_time));
            give_entry_stream(member, file, entry);
            members.push_back(std::move(member));
        }
        for (const std::string& folder : empty_folders(contents)) {
            if (contents.has_linux_names) break;
            LzhOutMember member;
            member.directory = folder;
            member.method = "-lhd-";
            member.unix_mode = 040755;
            member.unix_time = std::uint32_t(unix_time_of_dos(1 << 5 | 1, 0));
            members.push_back(std::move(member));
        }
        write_whole(archive, write_lzh(members), false);
        if (!quiet)
            std::fprintf(report_stream(archive), "%s written to %s\n",
                         file_count(contents.entries.size()).c_str(), archive.c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_import(const std::string& archive_path, const std::string& output,
                   const std::string& manifest_path, const std::string& stub_path, bool dos,
                   bool quiet, bool flatten, const std::string& arch) {
    try {
        Manifest manifest = load_manifest(manifest_path, false);
        std::string stub = stub_path.empty() ? default_stub(dos, arch) : stub_path;
        std::vector<std::string> inputs = manifest.read_paths;
        inputs.insert(inputs.end(), {archive_path, manifest_path, stub});
        refuse_output_over(output, inputs);
        if (!quiet)
            for (const std::string& warning : manifest.warnings) warn(warning);
        Bytes archive = read_all(archive_path);
        LzhArchive listing = read_lzh(archive);
        if (!listing.error.empty()) throw std::runtime_error(archive_path + ": " + listing.error);
        // Every stream is decoded once, from the installer's bytes, before anything is
        // written: a damaged archive is refused here, not found out at the user's.
        auto finish = [&](const Bytes& installer, std::size_t count) {
            InstallerContents contents = read_installer(installer);
            for (const EntryRecord& entry : contents.entries)
                decode_entry(installer, entry, discard_chunk);
            write_whole(output, installer, true);
            if (!quiet)
                std::fprintf(report_stream(output), "%s imported into %s\n",
                             file_count(count).c_str(), output.c_str());
            return 0;
        };
        // Long names, links, names that differ only in case: the archive's Linux names kept,
        // unless the manifest asks for DOS names alone.
        if (!flatten && manifest.names_rule != "dos" &&
            (manifest.names_rule == "linux" || needs_linux_names(listing)))
            return finish(
                import_linux_names(listing, archive, manifest, load_stub(stub, arch), quiet),
                linux_file_count(listing));
        std::vector<EntryRecord> entries;
        std::vector<std::string> folders;
        for (const LzhMember& member : listing.members) {
            std::string shown = printable(member.name);
            // The format has no links: a link is left out, and said so, never followed.
            bool link = member.unix_mode && (*member.unix_mode & 0170000) == 0120000;
            if (link || (member.method == "-lhd-" && member.name.find('|') != std::string::npos)) {
                std::string target = shown.substr(0, shown.find('|'));
                if (!quiet)
                    warn(target + " is a symbolic link, which an installer cannot hold; left out");
                continue;
            }
            // A path that would climb out or starts at the root is refused outright.
            std::vector<std::string> parts(1);
            for (char c : member.name) {
                if (c == '/' || c == '\\' || c == '\xFF')
                    parts.emplace_back();
                else
                    parts.back() += c;
            }
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (parts[i] == ".." || (i == 0 && parts[i].empty() && parts.size() > 1))
                    throw std::runtime_error("\"" + shown + "\" leaves the archive's directory");
            std::erase_if(parts,
                          [](const std::string& part) { return part.empty() || part == "."; });
            const bool directory = member.method == "-lhd-";
            // "" or ".": no name is left for a file.
            if (parts.empty() && !directory)
                throw std::runtime_error("\"" + shown + "\" names no file");
            std::string folder;
            const std::size_t levels = directory ? parts.size() : parts.size() - 1;
            for (std::size_t i = 0; i < levels && !flatten; ++i) {
                std::string level = dos_upper(parts[i]);
                if (!plain_dos_name(level)) // devices too
                    throw std::runtime_error("\"" + shown + "\": the folder " + printable(level) +
                                             " is not a DOS 8.3 name; --flatten puts every file "
                                             "at the top instead");
                folder += (folder.empty() ? "" : "\\") + level;
            }
            if (directory) {
                if (!folder.empty()) folders.push_back(folder);
                continue;
            }
            std::string name = dos_upper(parts.back());
            if (dos_device_name(name))
                throw std::runtime_error("\"" + shown +
                                         "\" is a DOS device's name; DOS would open the device");
            if (!plain_dos_name(name))
                throw std::runtime_error("\"" + shown + "\" is not a DOS 8.3 name");
            EntryRecord entry;
            entry.name = name;
            entry.folder = folder;
            entry.executable = member.unix_mode && (*member.unix_mode & 0111) != 0;
            entry.uncompressed_size = member.original_size;
            entry.crc = member.crc;
            entry.file_date = std::uint16_t(member.dos_time >> 16);
            entry.file_time = std::uint16_t(member.dos_time);
            take_member_stream(archive, member, shown, entry);
            // The manifest may describe the files it knows by their path.
            for (const ManifestFile& file : manifest.files)
                if (dos_upper(relative_path(file.folder, file.name)) ==
                    relative_path(entry.folder, entry.name))
                    entry.description = file.description;
            entries.push_back(std::move(entry));
        }
        return finish(build_installer(load_stub(stub, arch), manifest.header, entries, folders),
                      entries.size());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace pack
