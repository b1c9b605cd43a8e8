// What the pieces of the manifest's reading share: the gathering of errors, the reading of a
// table's text fields and dates, the [[file]] reader and the [[tree]] walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <toml++/toml.h>

#include "pack/manifest.h"

namespace pack {

// Every mistake of a manifest, gathered so that one run reports them all: each check runs on
// its own and a failed one leaves its field at its default.
struct Problems {
    std::vector<std::string> errors;
    template <class Check> void check(Check&& check) {
        try {
            check();
        } catch (const ManifestError& error) {
            errors.push_back(error.what());
        }
    }
    void raise() const {
        if (errors.empty()) return;
        std::string all;
        for (const std::string& error : errors) all += (all.empty() ? "" : "\n") + error;
        throw ManifestError(all);
    }
};

// The UTF-8 text as TOML gave it, for host paths: those are bytes, whatever the locale.
std::string optional_string(const toml::table& table, const std::string& key,
                            const std::string& field);
std::string optional_text(const toml::table& table, const std::string& key,
                          const std::string& field);
// Throws "FIELD: N characters, at most LIMIT fit" where the text is longer than `limit`.
void check_length(const std::string& text, std::size_t limit, const std::string& field);

// SOURCE_DATE_EPOCH, the latest date a source may give, or -1 where it is not set; throws where
// it is not a number of seconds.
long long source_date_epoch();
// A [[file]]'s `date` (a TOML date or a text "YYYY-MM-DD") and `time` (a TOML time or a text
// "HH:MM:SS") in DOS form; an odd second, which DOS cannot keep, is said in `warnings`.
std::uint16_t file_date(const toml::node& node, const std::string& shown_name);
std::uint16_t file_time(const toml::node& node, const std::string& shown_name,
                        std::vector<std::string>& warnings);
// The Unix time of a DOS date and time taken as local time.
long long local_seconds(std::uint16_t date, std::uint16_t time);

// What every [[file]] of one manifest is read with.
struct FileContext {
    std::filesystem::path base; // the manifest's directory, where relative sources are
    bool sources_needed;        // false for import: a file may give a name alone
    std::string names_rule;     // "auto", "dos" or "linux"
};
// Reads a [[file]] table into manifest.files, each of its problems into `problems`; `index` is
// its place among the manifest's files, which names it where it has no name. Returns the bytes
// its source brings to the payload.
std::uint64_t read_file_table(const toml::table& file, std::size_t index,
                              const FileContext& context, Manifest& manifest, Problems& problems);

// A whole directory: folders first, then files, each by name, so the same tree always packs
// the same way. Each entry keeps both its forms, its Linux name and its DOS one (or why it has
// none), until the manifest is read whole and it is known which the payload takes; a symbolic
// link is an entry with `link` set. Every problem of the tree is reported in one run, each
// naming the tree and the path. Folders that bring no file in the DOS form go to
// `dos_empty_folders`, every folder of the tree to manifest.linux_folders.
void add_tree(const toml::table& tree, const std::filesystem::path& base, Manifest& manifest,
              Problems& problems, std::vector<std::string>& dos_empty_folders);

// The source's permission bits (setuid, setgid and sticky left out with a warning), its
// modification time in UTC (no later than `latest` where that is not -1) and as a DOS date, and
// whether it is a program, from its `info`.
void take_source_info(const struct stat& info, const std::string& shown, ManifestFile& entry,
                      std::vector<std::string>& warnings, long long latest);

} // namespace pack
