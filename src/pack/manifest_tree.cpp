// The [[tree]] walk: a whole directory turned into [[file]]s and empty folders.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "pack/manifest_internal.h"
#include "pack/names.h"
#include "payload/dos_name.h"

namespace pack {

namespace {

// A key outside this set is reported, not ignored, so a misspelt "exclude" cannot quietly pack
// what it was meant to leave out.
const std::set<std::string> tree_keys = {"source", "prefix", "exclude"};

} // namespace

// Checks the fields first, then walks the directory into local lists, and hands these on only when
// every name met has a DOS form. Until then the manifest itself gains nothing but warnings.
void add_tree(const toml::table& tree, const std::filesystem::path& base, Manifest& manifest,
              Problems& problems,
              const std::function<void(const toml::table&, std::size_t)>& add_file) {
    for (const auto& [key, node] : tree) {
        (void)node;
        if (!tree_keys.count(std::string(key.str())))
            problems.errors.push_back("tree." + std::string(key.str()) + ": not a field of a tree");
    }
    std::string source, prefix;
    std::vector<std::string> excludes;
    problems.check([&] {
        source = optional_string(tree, "source", "tree.source");
        if (source.empty()) throw ManifestError("tree.source: every tree needs one");
    });
    problems.check([&] {
        // Upper case and the cut of trailing backslashes come before the check, so "games\" passes
        // as GAMES. A prefix of backslashes alone ends up empty, which stands for the destination
        // itself.
        prefix = dos_upper(optional_text(tree, "prefix", "tree.prefix"));
        while (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
        if (!prefix.empty() && !plain_folder_path(prefix))
            throw ManifestError("tree.prefix: \"" + printable(prefix) +
                                "\" is not DOS 8.3 names joined by backslashes, none of "
                                "them a device");
    });
    // An entry that is not a string ends the reading of the list, but the globs before it stay in
    // force: the walk still runs and can report further mistakes.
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
    // The check above has already reported this. Going on would walk the base directory itself,
    // since joining an empty source to it leads there.
    if (source.empty()) return;
    std::filesystem::path root = base / source;
    struct stat info {};
    // stat follows links, so the root may be a link to a directory, unlike the directories found
    // below it.
    if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problems.errors.push_back("tree.source: " + root.string() +
                                  " is not a directory that can be read");
        return;
    }
    auto excluded = [&](const std::string& relative) {
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the leaf is then the whole
        // text.
        std::string leaf = relative.substr(relative.rfind('/') + 1);
        for (const std::string& glob : excludes) {
            const std::string& subject = glob.find('/') == std::string::npos ? leaf : relative;
            if (fnmatch(glob.c_str(), subject.c_str(), FNM_PATHNAME) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> not_dos;
    std::vector<std::pair<std::string, std::string>> files; // host path, DOS path
    std::vector<std::string> empty;
    // Returns whether the directory brought a file.
    std::function<bool(const std::filesystem::path&, const std::string&, const std::string&)> walk =
        [&](const std::filesystem::path& dir, const std::string& relative,
            const std::string& folder) {
            std::vector<std::string> dirs, plain;
            std::error_code error;
            for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
                std::string name = item.path().filename().string();
                std::string rel = relative.empty() ? name : relative + "/" + name;
                // Tested before anything else, so an excluded directory is not entered, and an
                // excluded name needs no DOS form.
                if (excluded(rel)) continue;
                struct stat entry_info {};
                if (lstat(item.path().c_str(), &entry_info) != 0) continue;
                if (S_ISDIR(entry_info.st_mode)) {
                    dirs.push_back(name);
                } else if (S_ISLNK(entry_info.st_mode) &&
                           stat(item.path().c_str(), &entry_info) == 0 &&
                           S_ISDIR(entry_info.st_mode)) {
                    // Not following such links also keeps one that points to a parent from sending
                    // the walk round in circles.
                    manifest.warnings.push_back("tree: " + (root / rel).string() +
                                                " is a link to a directory; not packed");
                } else {
                    // Links to files come here too. The walk opens none of these entries, it only
                    // passes their paths on.
                    plain.push_back(name);
                }
            }
            if (error)
                problems.errors.push_back("tree.source: cannot read " + dir.string() + ": " +
                                          error.message());
            // By the names the payload keeps, so that the host's case does not move a file.
            auto by_dos_name = [](const std::string& a, const std::string& b) {
                // The name as the host has it breaks ties: A.TXT and a.txt are equal in upper
                // case, and without the second part their order could vary with that of the
                // directory listing.
                return std::pair(dos_upper(a), a) < std::pair(dos_upper(b), b);
            };
            std::sort(dirs.begin(), dirs.end(), by_dos_name);
            std::sort(plain.begin(), plain.end(), by_dos_name);
            bool brought = false;
            // Gives the DOS name, or an empty string that tells the caller to skip the entry. A
            // name with a character outside code page 437 leaves dos empty and so fails the same
            // check as a malformed one.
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
            for (const std::string& name : dirs) {
                std::string rel = relative.empty() ? name : relative + "/" + name;
                std::string dos = dos_form(name, rel);
                if (dos.empty()) continue;
                std::string sub = folder.empty() ? dos : folder + "\\" + dos;
                if (!walk(dir / name, rel, sub)) empty.push_back(sub);
                // A subfolder counts even when it is empty itself: with nothing in A\B, only A\B
                // is listed, as its path already names A.
                brought = true;
            }
            for (const std::string& name : plain) {
                std::string rel = relative.empty() ? name : relative + "/" + name;
                std::string dos = dos_form(name, rel);
                if (dos.empty()) continue;
                files.emplace_back((dir / name).string(),
                                   folder.empty() ? dos : folder + "\\" + dos);
                brought = true;
            }
            return brought;
        };
    // The root has no parent call to list it. Without a prefix it is the destination itself, which
    // needs no entry.
    if (!walk(root, "", prefix) && !prefix.empty()) empty.push_back(prefix);
    if (!not_dos.empty()) {
        std::string all = "tree " + root.string() +
                          ": these names are not DOS 8.3 names (1 to 8 characters, optionally "
                          "a full stop and 1 to 3 more, no blank or \" * + , . / : ; < = > ? "
                          "[ \\ ] |, no device such as CON or NUL):";
        for (const std::string& offending : not_dos) all += "\n  " + printable(offending);
        problems.errors.push_back(all);
        return;
    }
    for (const auto& [host, dos] : files) {
        toml::table file;
        file.insert("source", host);
        file.insert("name", dos);
        // The size is read afresh on each call, so the index follows the files that add_file has
        // appended by then.
        add_file(file, manifest.files.size());
    }
    for (const std::string& folder : empty) manifest.empty_folders.push_back(folder);
}

} // namespace pack
