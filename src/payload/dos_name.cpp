#include "payload/dos_name.h"

#include "platform/text.h"

namespace {

bool refused_in_dos_name(char c) {
    if (u8(c) < 0x20) return true;
    for (const char* r = " \"*+,./:;<=>?[\\]|"; *r != '\0'; ++r)
        if (c == *r) return true;
    return false;
}

} // namespace

bool plain_dos_name(const char* name, u32 length) {
    u32 dot = length;
    for (u32 i = 0; i < length; ++i)
        if (name[i] == '.') {
            if (dot != length) return false;
            dot = i;
        }
    u32 extension = dot == length ? 0 : length - dot - 1;
    if (dot == 0 || dot > 8 || (dot != length && (extension == 0 || extension > 3))) return false;
    for (u32 i = 0; i < length; ++i)
        if (i != dot && refused_in_dos_name(name[i])) return false;
    return true;
}

bool plain_dos_name(const char* name) {
    return plain_dos_name(name, text_length(name));
}

bool plain_relative_path(const char* path) {
    if (path[0] == '\0') return false;
    const char* start = path;
    for (const char* c = path;; ++c) {
        if (*c != '\\' && *c != '\0') continue;
        if (!plain_dos_name(start, u32(c - start))) return false;
        if (*c == '\0') return true;
        start = c + 1;
    }
}
