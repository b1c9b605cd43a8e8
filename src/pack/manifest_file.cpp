// A [[file]] of the manifest: its source, its names in both forms, and its description, date,
// time and mode.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <toml++/toml.h>

#include "pack/linux_tree.h"
#include "pack/manifest.h"
#include "pack/manifest_internal.h"
#include "pack/names.h"
#include "payload/dos_name.h"

namespace pack {

namespace {

const std::set<std::string> file_keys = {"source", "name",       "description", "date",
                                         "time",   "executable", "link"};

// The [[file]]'s source: its path in entry.source (a link's target too, unless `link_wanted` is
// 0) and its lstat or stat in `info`. False where it gives none and needs none (import); throws
// where it cannot be read.
bool take_file_source(const toml::table& file, const FileContext& context, int link_wanted,
                      ManifestFile& entry, struct stat& info) {
    std::string source = optional_string(file, "source", "file.source");
    if (source.empty() && !context.sources_needed) return false;
    if (source.empty()) throw ManifestError("file.source: every file needs one");
    std::filesystem::path at = context.base / source;
    entry.source = at.string();
    // A link is packed as a link unless `link = false` asks for what it points to.
    if (link_wanted != 0 && lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        entry.target = std::filesystem::read_symlink(at, error);
        if (error) throw ManifestError("file.source: cannot read the link " + entry.source);
        entry.link = true;
        return true;
    }
    if (link_wanted == 1)
        throw ManifestError("file.link: " + entry.source + " is not a symbolic link");
    if (stat(at.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ManifestError("file.source: cannot read " + entry.source);
    return true;
}

// The file's DOS form and Linux name from the `name` given, or else from its source's name; where
// it has no DOS form, why not in entry.no_dos_form. Throws for a name with backslashes that is no
// DOS path.
void take_file_names(const std::string& given, const std::string& names_rule, ManifestFile& entry) {
    std::string host_name =
        entry.source.empty() ? "" : std::filesystem::path(entry.source).filename().string();
    // A DOS path of 8.3 names is the DOS form, installed in lower case where the payload
    // keeps Linux names, as it always was; a name with '/' or without a DOS form is a
    // Linux name; with `names = "linux"` every name is one, kept as it is.
    std::string dos;
    try {
        // A name given keeps its case, as it always did; a source's name is upper case.
        dos = given.empty() ? dos_upper(to_cp437(host_name, "file.name"))
                            : to_cp437(given, "file.name");
    } catch (const ManifestError&) {
    }
    std::string dos_folder, dos_name = dos;
    if (std::size_t cut = dos.rfind('\\'); cut != std::string::npos) {
        dos_folder = dos.substr(0, cut);
        dos_name = dos.substr(cut + 1);
    }
    const bool dos_form = (given.empty() || given.find('/') == std::string::npos) &&
                          plain_dos_name(dos_name) &&
                          (dos_folder.empty() || plain_folder_path(dos_folder));
    const std::string shown_dos = "name: \"" + printable(dos) + "\" ";
    std::string why;
    if (!dos_name.empty() && dos_device_name(dos_name))
        why = shown_dos + "is a DOS device's name; DOS would open the device";
    else if (!dos_folder.empty() && !plain_folder_path(dos_folder))
        why = shown_dos + "has a folder that is not DOS 8.3 names joined by "
                          "backslashes, none of them a device";
    else if (!given.empty() && given.find('/') != std::string::npos)
        why = "name: \"" + escaped_name(given) + "\" is a Linux path, not DOS 8.3 names";
    else if (!given.empty() || dos_name != dos)
        why = shown_dos + "is not a DOS 8.3 name";
    else
        why = "file.name: the source's name " + escaped_name(host_name) +
              " has no DOS form; give the file a name";
    if (given.find('\\') != std::string::npos && !dos_form)
        throw ManifestError(why + " (a Linux path joins its levels with '/')");
    if (names_rule == "linux" || !dos_form) entry.linux_path = given.empty() ? host_name : given;
    if (dos_form) {
        entry.folder = dos_folder;
        entry.name = dos_name;
        // As the installer has always written a DOS path (code page 437 as UTF-8).
        if (entry.linux_path.empty())
            entry.linux_path = dos_path_as_linux(given.empty() ? host_name : given);
        return;
    }
    entry.no_dos_form = why;
}

} // namespace

void take_source_info(const struct stat& info, const std::string& shown, ManifestFile& entry,
                      std::vector<std::string>& warnings, long long latest) {
    entry.mode = std::uint16_t(info.st_mode & 0777);
    if ((info.st_mode & 07000) != 0 && !S_ISLNK(info.st_mode))
        warnings.push_back(shown + ": its setuid, setgid or sticky bit is not packed (an "
                                   "installer never sets them)");
    entry.seconds = info.st_mtim.tv_sec;
    entry.nanoseconds = std::uint32_t(info.st_mtim.tv_nsec);
    // Reproducible builds clamp what the sources say to SOURCE_DATE_EPOCH.
    if (latest >= 0 && entry.seconds > latest) {
        entry.seconds = latest;
        entry.nanoseconds = 0;
    }
    entry.executable = (info.st_mode & S_IXUSR) != 0;
    std::string moved = dos_date_time(entry.seconds, &entry.date, &entry.time);
    if (!moved.empty() && S_ISREG(info.st_mode))
        warnings.push_back("date of " + shown + ": the source's date is " + moved +
                           ", which DOS cannot keep; packed as " +
                           (moved == "before 1980" ? "1980-01-01 00:00:00" : "the year 2107"));
}

std::uint64_t read_file_table(const toml::table& file, std::size_t index,
                              const FileContext& context, Manifest& manifest, Problems& problems) {
    for (const auto& [key, node] : file) {
        (void)node;
        if (!file_keys.count(std::string(key.str())))
            problems.errors.push_back("file." + std::string(key.str()) + ": not a field of a file");
    }
    ManifestFile entry;
    struct stat info {};
    bool readable = false;
    int link_wanted = -1; // the `link` field: -1 not given
    problems.check([&] {
        const toml::node* node = file.get("link");
        if (node == nullptr) return;
        if (!node->is_boolean()) throw ManifestError("file.link: must be true or false");
        link_wanted = node->as_boolean()->get() ? 1 : 0;
    });
    problems.check([&] { readable = take_file_source(file, context, link_wanted, entry, info); });
    problems.check([&] {
        take_file_names(optional_string(file, "name", "file.name"), context.names_rule, entry);
    });
    std::string shown_name = !entry.name.empty()
                                 ? printable(relative_path(entry.folder, entry.name))
                             : !entry.linux_path.empty() ? escaped_name(entry.linux_path)
                                                         : "file " + std::to_string(index + 1);
    problems.check([&] {
        entry.description = optional_text(file, "description", "description of " + shown_name);
    });
    if (readable)
        take_source_info(info, shown_name, entry, manifest.warnings, manifest.source_date_epoch);
    problems.check([&] {
        const toml::node* node = file.get("executable");
        if (node == nullptr) return;
        if (!node->is_boolean())
            throw ManifestError("executable of " + shown_name + ": must be true or false");
        entry.executable = node->as_boolean()->get();
        entry.mode = std::uint16_t(entry.executable ? entry.mode | ((entry.mode & 0444) >> 2) | 0100
                                                    : entry.mode & ~0111u);
    });
    bool dated = false;
    bool timed = false;
    problems.check([&] {
        const toml::node* node = file.get("date");
        if (node == nullptr) return;
        entry.date = file_date(*node, shown_name);
        dated = true;
    });
    problems.check([&] {
        const toml::node* node = file.get("time");
        if (node == nullptr) return;
        entry.time = file_time(*node, shown_name, manifest.warnings);
        timed = true;
    });
    if (dated || timed) {
        // The date given is local time, as DOS keeps it; the Linux name's is UTC.
        entry.seconds = local_seconds(entry.date, entry.time);
        entry.nanoseconds = 0;
    }
    manifest.files.push_back(entry);
    return entry.link ? 0 : std::uint64_t(info.st_size);
}

} // namespace pack
