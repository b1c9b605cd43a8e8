// Listing and testing an installer: its records shown, its streams decoded and checked.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "pack/author_sections.h"
#include "pack/command_support.h"
#include "pack/commands.h"
#include "pack/linux_tree.h"
#include "pack/lzh_decoder.h"
#include "pack/names.h"

namespace pack {

namespace {

// Unpacks the two 16-bit DOS fields: the year counts from 1980 in the top seven bits, then four
// bits of month and five of day; the hour is the top five bits of the time, then six of minutes.
// Date 0x5A21 with time 0x645E gives "2025-01-01 12:34"; the low five bits, the seconds, are
// dropped. Nothing is range-checked, so a record with month 0 or 15 is shown just as it stands.
std::string date_text(std::uint16_t date, std::uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", (date >> 9) + 1980,
                  (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63);
    return text;
}

// The first bytes of a file, as many as it has up to `count`.
Bytes read_file_start(const std::string& path, std::size_t count) {
    Bytes bytes(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// A ratio in the listing's six columns, however far a stream outgrows its file.
std::string ratio_text(unsigned long long packed, unsigned long long size) {
    // An empty file would divide by zero, so it counts as 0.0% even where its stream holds some
    // bytes.
    if (size == 0) return "  0.0%";
    double ratio = 100.0 * double(packed) / double(size);
    if (ratio >= 1000) return " >999%";
    char text[16];
    // 1234 packed bytes of 5000 make 24.68, shown as " 24.7%": five columns for the number, one
    // for the sign.
    std::snprintf(text, sizeof text, "%5.1f%%", ratio);
    return text;
}

// A mode as `ls -l` and `tar tv` show it: the kind, then rwx for owner, group and others.
std::string mode_text(char kind, unsigned mode) {
    std::string text(1, kind);
    for (int shift = 6; shift >= 0; shift -= 3)
        for (int bit = 2; bit >= 0; --bit)
            text += (mode >> (shift + bit) & 1) != 0 ? "xwr"[bit] : '-';
    return text;
}

std::string local_time_text(long long seconds) {
    std::time_t t = std::time_t(seconds);
    std::tm local{};
    char text[32] = "(no date)";
    if (localtime_r(&t, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void long_line(char kind, unsigned mode, unsigned long long size, const std::string& date,
               const std::string& name) {
    std::printf("%s %10llu %s %s\n", mode_text(kind, mode).c_str(), size, date.c_str(),
                name.c_str());
}

// The listing of `tar t` and, long, of `tar tv`: every folder, file and link by its name in the
// destination, a folder's ending with '/'.
void list_names(const InstallerContents& contents, bool long_form) {
    if (contents.has_linux_names) {
        for (const LinuxRecord& folder : contents.linux_folders) {
            std::string name = escaped_name(folder.path) + "/";
            if (long_form)
                long_line('d', folder.mode, 0, local_time_text(folder.seconds), name);
            else
                std::printf("%s\n", name.c_str());
        }
        for (std::size_t i = 0; i < contents.linux_files.size(); ++i) {
            const LinuxRecord& file = contents.linux_files[i];
            if (long_form)
                long_line('-', file.mode, contents.entries[i].uncompressed_size,
                          local_time_text(file.seconds), escaped_name(file.path));
            else
                std::printf("%s\n", escaped_name(file.path).c_str());
        }
        for (const LinuxRecord& link : contents.linux_links) {
            if (long_form)
                long_line('l', 0777, 0, local_time_text(link.seconds),
                          escaped_name(link.path) + " -> " + escaped_name(link.target));
            else
                std::printf("%s\n", escaped_name(link.path).c_str());
        }
        return;
    }
    for (const std::string& folder : contents.folders)
        long_line('d', 0755, 0, "", printable(folder) + "\\");
    for (const EntryRecord& entry : contents.entries)
        long_line('-', entry.executable ? 0755 : 0644, entry.uncompressed_size,
                  date_text(entry.file_date, entry.file_time) + ":" +
                      std::to_string((entry.file_time & 31) * 2 / 10) +
                      std::to_string((entry.file_time & 31) * 2 % 10),
                  printable(relative_path(entry.folder, entry.name)));
}

// The whole file's verdict as an error, or "" where it is sound or made before the check (or
// is no installer: reading it says so).
std::string whole_file_problem(const InstallerInput& file) {
    if (payload_marker_offset(file) == 0) return "";
    switch (check_whole_file(file)) {
    case FileEnd::damaged:
        return "the installation file is damaged: its CRC-64 is not the one its trailing record "
               "holds";
    case FileEnd::incomplete:
        return "the installation file is incomplete: it ends without its trailing record";
    default:
        return "";
    }
}

} // namespace

int command_list(const std::string& setup, bool long_form) {
    try {
        InstallerInput file(setup);
        // Records of a damaged file may say anything: nothing of it is shown.
        if (std::string problem = whole_file_problem(file); !problem.empty())
            throw std::runtime_error(problem);
        InstallerContents contents = read_installer_with_folders(file);
        if (long_form || contents.has_linux_names) {
            list_names(contents, long_form);
            return 0;
        }
        const HeaderFields& h = contents.header;
        const char* modes[] = {"never", "always", "ask"};
        const AuthorFields author = author_fields(contents.sections);
        std::printf("Title:       %s\n", printable(h.title_text).c_str());
        // What the installer's program runs on, by its own header.
        if (std::string system = program_system(read_file_start(setup, 64)); !system.empty())
            std::printf("Runs on:     %s\n", system.c_str());
        if (!author.version.empty())
            std::printf("Version:     %s\n", printable(author.version).c_str());
        std::printf("Directory:   C:%s\n", printable(h.default_dir).c_str());
        std::printf("Completion:  %s\n", printable(h.completion_text).c_str());
        std::printf("Failure:     %s\n", printable(h.failure_text).c_str());
        std::printf("Read-me:     %s\n", printable(h.readme_name).c_str());
        if (!author.licence.empty())
            std::printf("Licence:     %s (%zu bytes, to be accepted)\n",
                        printable(author.licence).c_str(), author.licence_text.size());
        if (!author.run_program.empty())
            std::printf("Run after:   %s%s%s\n", printable(author.run_program).c_str(),
                        author.run_arguments.empty() ? "" : " ",
                        printable(author.run_arguments).c_str());
        std::printf("Overwrite:   %s\n", h.overwrite_mode <= overwrite_ask
                                             ? modes[h.overwrite_mode]
                                             : unknown_mode_text(h.overwrite_mode).c_str());
        // Ten digits hold any size a record can give (up to 4,294,967,295). A program's path
        // ends with '*', an empty folder's with '\\'.
        std::size_t width = 12;
        for (const EntryRecord& entry : contents.entries)
            width = std::max(width, relative_path(entry.folder, entry.name).size() +
                                        (entry.executable ? 1 : 0));
        std::vector<std::string> empty = empty_folders(contents);
        for (const std::string& folder : empty) width = std::max(width, folder.size() + 1);
        const int w = int(width);
        std::printf("\n%-*s  %10s  %10s  %6s  %-4s  %-16s  %s\n", w, "Name", "Size", "Packed",

                    "Ratio", "CRC", "Date", "Description");
        unsigned long long size = 0, packed = 0;
        for (const EntryRecord& entry : contents.entries) {
            std::string shown =
                printable(relative_path(entry.folder, entry.name)) + (entry.executable ? "*" : "");
            std::printf("%-*s  %10u  %10u  %s  %04X  %-16s  %s\n", w, shown.c_str(),
                        entry.uncompressed_size, entry.compressed_size,
                        ratio_text(entry.compressed_size, entry.uncompressed_size).c_str(),
                        entry.crc, date_text(entry.file_date, entry.file_time).c_str(),
                        printable(entry.description).c_str());
            size += entry.uncompressed_size;
            packed += entry.compressed_size;
        }
        for (const std::string& folder : empty)
            std::printf("%-*s  %10s\n", w, (printable(folder) + "\\").c_str(), "folder");
        std::string ratio = ratio_text(packed, size);
        std::printf("%s, %llu bytes, %llu packed (%s)\n",
                    file_count(contents.entries.size()).c_str(), size, packed,
                    ratio.substr(ratio.find_first_not_of(' ')).c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

int command_test(const std::string& setup, bool quiet) {
    try {
        InstallerInput file(setup);
        // The files are still tested one by one after a whole-file failure: that names them.
        int damaged = 0;
        std::string problem = whole_file_problem(file);
        if (!problem.empty()) {
            std::fprintf(stderr, "vantrel: %s\n", problem.c_str());
            ++damaged;
        }
        InstallerContents contents = read_installer_with_folders(file);
        // What the installer would not do as the header and the records say fails the test
        // as a damaged file does.
        if (contents.header.overwrite_mode > overwrite_ask) {
            std::fprintf(stderr, "vantrel: the overwrite mode is %s\n",
                         unknown_mode_text(contents.header.overwrite_mode).c_str());
            ++damaged;
        }
        for (const EntryRecord& entry : contents.entries) {
            if (!plain_dos_name(entry.name)) {
                std::fprintf(stderr,
                             "vantrel: \"%s\" is not a valid file name and would not be "
                             "installed\n",
                             printable(entry.name).c_str());
                ++damaged;
                continue;
            }
            try {
                decode_entry(file, entry, discard_chunk);
                if (!quiet)
                    std::printf("%-12s  ok\n",
                                printable(relative_path(entry.folder, entry.name)).c_str());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "vantrel: %s\n", error.what());
                ++damaged;
            }
        }
        if (damaged > 0) return 1;
        if (!quiet) std::printf("%s ok\n", file_count(contents.entries.size()).c_str());
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

} // namespace pack
