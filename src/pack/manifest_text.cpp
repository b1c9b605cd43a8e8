// The manifest's texts: UTF-8 as TOML gives it, code page 437 as the installer shows it, and
// the lengths the payload's fields take.
#include <cstdint>
#include <string>

#include <toml++/toml.h>

#include "pack/manifest.h"
#include "pack/manifest_internal.h"
#include "platform/cp437.h"

namespace pack {

namespace {

// The character that begins at s[*i], *i left on its last byte; 0xFFFFFFFF where the bytes there
// are not UTF-8.
std::uint32_t decode_utf8(const std::string& s, std::size_t* i) {
    auto byte = [&](std::size_t k) { return std::uint32_t(std::uint8_t(s[k])); };
    std::uint32_t c = byte(*i);
    int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || *i + std::size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) return 0xFFFFFFFF;
    if (extra == 0) return c;
    c &= 0x3F >> extra;
    for (int k = 1; k <= extra; ++k) {
        if ((byte(*i + std::size_t(k)) & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = c << 6 | (byte(*i + std::size_t(k)) & 0x3F);
    }
    *i += std::size_t(extra);
    return c;
}

} // namespace

void check_length(const std::string& text, std::size_t limit, const std::string& field) {
    if (text.size() > limit)
        throw ManifestError(field + ": " + std::to_string(text.size()) + " characters, at most " +
                            std::to_string(limit) + " fit");
}

// The UTF-8 text as TOML gave it, for host paths: those are bytes, whatever the locale.
std::string optional_string(const toml::table& table, const std::string& key,
                            const std::string& field) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return "";
    if (!node->is_string()) throw ManifestError(field + ": must be a text");
    return node->as_string()->get();
}

std::string optional_text(const toml::table& table, const std::string& key,
                          const std::string& field) {
    return to_cp437(optional_string(table, key, field), field);
}

std::string to_cp437(const std::string& utf8, const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        std::uint32_t c = decode_utf8(utf8, &i);
        u8 byte = c == 0xFFFFFFFF ? 0 : c < 0x80 ? u8(c) : cp437_from_unicode(c, 0);
        if (byte == 0) throw ManifestError(field + ": a character that the DOS screen cannot show");
        out += char(byte);
    }
    return out;
}

bool utf8_beyond_ascii(const Bytes& text) {
    std::string s(text.begin(), text.end());
    bool beyond = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (u8(s[i]) < 0x80) continue;
        std::uint32_t c = decode_utf8(s, &i);
        if (c == 0xFFFFFFFF || c > 0x10FFFF) return false; // not UTF-8: taken as code page 437
        beyond = true;
    }
    return beyond;
}

} // namespace pack
