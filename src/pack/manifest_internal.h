// What the manifest's reading shares with its [[tree]] walk: the gathering of errors, the
// reading of a table's text fields, and the walk itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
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

// A whole directory: folders first, then files, each by name, so the same tree always packs
// the same way. Every name that has no DOS form is reported in one run.
// Each file found is given to add_file as a [[file]] table of its own.
void add_tree(const toml::table& tree, const std::filesystem::path& base, Manifest& manifest,
              Problems& problems,
              const std::function<void(const toml::table&, std::size_t)>& add_file);

} // namespace pack
