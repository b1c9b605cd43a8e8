// The manifest loader on arbitrary text: it loads or reports a ManifestError, nothing else. The
// paths a manifest names lie in a small tree of the harness's own; an input whose paths (a
// source, the intro, the closing text) lead out of it is passed over, so that no run walks the
// system's whole temporary directory or reads a device.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <toml++/toml.h>

#include "pack/manifest.h"

namespace {

void write(const std::string& path, const char* text) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    std::fputs(text, out);
    std::fclose(out);
}

// The harness's directory: the manifest, a file, a tree of two levels with an empty folder, an
// intro picture and a closing text.
// Kept for the end of the run, when the strings are gone.
char made_dir[64];

const std::string& harness_dir() {
    static const std::string made = [] {
        char dir[] = "/tmp/vantrel-manifest-fuzz-XXXXXX";
        if (mkdtemp(dir) == nullptr) std::abort();
        const std::string root = dir;
        std::filesystem::create_directories(root + "/tree/sub/deep");
        std::filesystem::create_directories(root + "/tree/empty");
        write(root + "/a.txt", "some file");
        write(root + "/tree/readme.txt", "read me");
        write(root + "/tree/sub/b.dat", "bbb");
        write(root + "/tree/sub/deep/c.exe", "ccc");
        write(root + "/intro.ans", "\x1b[1;33mHELLO\x1b[0m");
        write(root + "/closing.txt", "Thanks.\n");
        std::snprintf(made_dir, sizeof made_dir, "%s", dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made_dir, ignored);
        });
        return root;
    }();
    return made;
}

bool inside(const std::string& root, const std::string& path) {
    if (path.empty()) return true;
    std::filesystem::path full = (std::filesystem::path(root) / path).lexically_normal();
    std::string text = full.string();
    return std::filesystem::path(path).is_relative() && text.rfind(root, 0) == 0 &&
           (text.size() == root.size() || text[root.size()] == '/');
}

// Whether every path the document names stays inside `root`, wherever it stands.
bool paths_inside(const toml::node& node, const std::string& root) {
    if (const toml::table* table = node.as_table()) {
        for (const auto& [key, value] : *table) {
            const std::string name(key.str());
            if ((name == "source" || name == "intro" || name == "closing") && value.is_string() &&
                !inside(root, **value.as_string()))
                return false;
            if (!paths_inside(value, root)) return false;
        }
    } else if (const toml::array* array = node.as_array()) {
        for (const toml::node& element : *array)
            if (!paths_inside(element, root)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& root = harness_dir();
    const std::string path = root + "/setup.toml";
    try {
        toml::table document =
            toml::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!paths_inside(document, root)) return 0;
    } catch (const toml::parse_error&) {
        // The loader's own message is what is under test.
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    try {
        pack::Manifest manifest = pack::load_manifest(path);
        (void)manifest;
    } catch (const pack::ManifestError&) {
    }
    return 0;
}
