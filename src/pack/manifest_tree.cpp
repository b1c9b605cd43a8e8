// The [[tree]] walk: a whole directory turned into [[file]]s and empty folders.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "pack/linux_tree.h"
#include "pack/manifest_internal.h"
#include "pack/names.h"
#include "payload/dos_name.h"

namespace pack {

namespace {

// A key outside this set is reported, not ignored, so a misspelt "exclude" cannot quietly pack
// what it was meant to leave out.
const std::set<std::string> tree_keys = {"source", "prefix", "exclude"};

} // namespace

void add_tree(const toml::table& tree, const std::filesystem::path& base, Manifest& manifest,
              Problems& problems, std::vector<std::string>& dos_empty_folders) {
    for (const auto& [key, node] : tree) {
        (void)node;
        if (!tree_keys.count(std::string(key.str())))
            problems.errors.push_back("tree." + std::string(key.str()) + ": not a field of a tree");
    }
    std::string source, prefix, linux_prefix;
    std::vector<std::string> excludes;
    problems.check([&] {
        source = optional_string(tree, "source", "tree.source");
        if (source.empty()) throw ManifestError("tree.source: every tree needs one");
    });
    problems.check([&] {
        // A prefix of DOS names is installed in lower case, as the DOS form always was; one
        // with '/' or without a DOS form is a Linux path, kept as it is.
        std::string given = optional_string(tree, "prefix", "tree.prefix");
        while (!given.empty() && (given.back() == '\\' || given.back() == '/')) given.pop_back();
        if (given.empty()) return;
        std::string dos;
        try {
            dos = dos_upper(to_cp437(given, "tree.prefix"));
        } catch (const ManifestError&) {
        }
        if (given.find('/') == std::string::npos && plain_folder_path(dos)) {
            prefix = dos;
            linux_prefix = dos_path_as_linux(given);
            return;
        }
        std::string problem = linux_path_problem(given);
        if (!problem.empty() || given.find('\\') != std::string::npos)
            throw ManifestError("tree.prefix: \"" + escaped_name(given) + "\" " +
                                (problem.empty() ? "is neither DOS 8.3 names joined by "
                                                   "backslashes nor a Linux path joined by '/'"
                                                 : problem));
        linux_prefix = given;
    });
    problems.check([&] {
        const toml::node* node = tree.get("exclude");
        if (node == nullptr) return;
        const toml::array* list = node->as_array();
        if (list == nullptr) throw ManifestError("tree.exclude: must be a list of globs");
        for (const toml::node& glob : *list) {
            if (!glob.is_string()) throw ManifestError("tree.exclude: must be a list of globs");
            excludes.push_back(glob.as_string()->get());
        }
    });
    if (source.empty()) return;
    const std::filesystem::path root = base / source;
    const std::string shown_tree = "tree " + escaped_name(root.string());
    struct stat info {};
    if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problems.errors.push_back("tree.source: " + root.string() +
                                  " is not a directory that can be read");
        return;
    }
    auto excluded = [&](const std::string& relative) {
        std::string leaf = relative.substr(relative.rfind('/') + 1);
        for (const std::string& glob : excludes) {
            const std::string& subject = glob.find('/') == std::string::npos ? leaf : relative;
            if (fnmatch(glob.c_str(), subject.c_str(), FNM_PATHNAME) == 0) return true;
        }
        return false;
    };
    auto linux_of = [&](const std::string& relative) {
        return linux_prefix.empty() ? relative
               : relative.empty()   ? linux_prefix
                                    : linux_prefix + "/" + relative;
    };
    std::vector<std::string> not_dos;     // the tree's paths that have no DOS form
    std::vector<std::string> tree_errors; // one line each, the tree named once above them
    // Returns whether the directory brought a file in the DOS form; `folder` is its DOS path,
    // empty where it has none.
    std::function<bool(const std::filesystem::path&, const std::string&, const std::string&)> walk =
        [&](const std::filesystem::path& dir, const std::string& relative,
            const std::string& folder) {
            struct Found {
                std::string name;
                struct stat info;
            };
            std::vector<Found> dirs, plain;
            std::error_code error;
            for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
                std::string name = item.path().filename().string();
                std::string rel = relative.empty() ? name : relative + "/" + name;
                if (excluded(rel)) continue;
                Found found{name, {}};
                if (lstat(item.path().c_str(), &found.info) != 0) {
                    tree_errors.push_back(escaped_name(rel) + ": cannot be read");
                } else if (S_ISDIR(found.info.st_mode)) {
                    dirs.push_back(found);
                } else if (S_ISREG(found.info.st_mode) || S_ISLNK(found.info.st_mode)) {
                    plain.push_back(found);
                } else {
                    manifest.warnings.push_back(shown_tree + ": " + escaped_name(rel) +
                                                " is neither a file, a folder nor a link; "
                                                "not packed");
                }
            }
            if (error)
                tree_errors.push_back(escaped_name(relative.empty() ? "." : relative) +
                                      ": cannot be read: " + error.message());
            // By the names the payload keeps, so that the host's case does not move a file.
            auto by_dos_name = [](const Found& a, const Found& b) {
                return std::pair(dos_upper(a.name), a.name) < std::pair(dos_upper(b.name), b.name);
            };
            std::sort(dirs.begin(), dirs.end(), by_dos_name);
            std::sort(plain.begin(), plain.end(), by_dos_name);
            bool brought = false;
            auto dos_form = [&](const std::string& name, const std::string& rel) {
                std::string dos;
                try {
                    dos = dos_upper(to_cp437(name, "tree"));
                } catch (const ManifestError&) {
                }
                if (!plain_dos_name(dos)) { // devices too
                    not_dos.push_back(rel);
                    return std::string();
                }
                return dos;
            };
            for (const Found& found : dirs) {
                std::string rel = relative.empty() ? found.name : relative + "/" + found.name;
                std::string dos = dos_form(found.name, rel);
                LinuxFolder made;
                made.path = linux_of(rel);
                ManifestFile timing;
                take_source_info(found.info, shown_tree + ": " + escaped_name(rel), timing,
                                 manifest.warnings, manifest.source_date_epoch);
                made.mode = timing.mode;
                made.seconds = timing.seconds;
                made.nanoseconds = timing.nanoseconds;
                manifest.linux_folders.push_back(made);
                std::string sub = dos.empty() || (folder.empty() && !relative.empty())
                                      ? std::string()
                                  : folder.empty() ? dos
                                                   : folder + "\\" + dos;
                if (!walk(dir / found.name, rel, sub) && !sub.empty())
                    dos_empty_folders.push_back(sub);
                brought = true;
            }
            for (const Found& found : plain) {
                std::string rel = relative.empty() ? found.name : relative + "/" + found.name;
                std::string dos = dos_form(found.name, rel);
                ManifestFile entry;
                entry.from_tree = true;
                entry.source = (dir / found.name).string();
                entry.linux_path = linux_of(rel);
                const std::string shown = shown_tree + ": " + escaped_name(rel);
                if (S_ISLNK(found.info.st_mode)) {
                    std::error_code link_error;
                    entry.target = std::filesystem::read_symlink(dir / found.name, link_error);
                    if (link_error) {
                        tree_errors.push_back(escaped_name(rel) +
                                              ": cannot be read: " + link_error.message());
                        continue;
                    }
                    entry.link = true;
                    take_source_info(found.info, shown, entry, manifest.warnings,
                                     manifest.source_date_epoch);
                    // The DOS form, where the payload keeps it, follows a link to a file.
                    struct stat followed {};
                    if (stat(entry.source.c_str(), &followed) == 0 && S_ISREG(followed.st_mode)) {
                        ManifestFile as_file = entry;
                        take_source_info(followed, shown, as_file, manifest.warnings,
                                         manifest.source_date_epoch);
                        entry.date = as_file.date;
                        entry.time = as_file.time;
                        entry.executable = as_file.executable;
                    } else {
                        entry.no_dos_form = shown + " is a link to a directory; not packed";
                    }
                } else {
                    take_source_info(found.info, shown, entry, manifest.warnings,
                                     manifest.source_date_epoch);
                }
                if (dos.empty() || (folder.empty() && !relative.empty())) {
                    if (entry.no_dos_form.empty()) entry.no_dos_form = shown + " has no DOS form";
                } else {
                    entry.folder = folder;
                    entry.name = dos;
                    if (entry.no_dos_form.empty()) brought = true;
                }
                manifest.files.push_back(entry);
            }
            return brought;
        };
    if (!linux_prefix.empty()) {
        LinuxFolder made;
        made.path = linux_prefix;
        ManifestFile timing;
        take_source_info(info, shown_tree, timing, manifest.warnings, manifest.source_date_epoch);
        made.mode = timing.mode;
        made.seconds = timing.seconds;
        made.nanoseconds = timing.nanoseconds;
        manifest.linux_folders.push_back(made);
    }
    if (!walk(root, "", prefix) && !prefix.empty()) dos_empty_folders.push_back(prefix);
    if (!tree_errors.empty()) {
        std::string all = shown_tree + ":";
        for (const std::string& line : tree_errors) all += "\n  " + line;
        problems.errors.push_back(all);
    }
    if (!not_dos.empty()) {
        // Only an error where the payload keeps DOS names: the manifest decides that once it
        // has been read whole.
        std::string all = shown_tree +
                          ": these names are not DOS 8.3 names (1 to 8 characters, optionally "
                          "a full stop and 1 to 3 more, no blank or \" * + , . / : ; < = > ? "
                          "[ \\ ] |, no device such as CON or NUL):";
        for (const std::string& offending : not_dos) all += "\n  " + escaped_name(offending);
        manifest.dos_problems.push_back(all);
    }
}

} // namespace pack
