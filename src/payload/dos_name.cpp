#include "payload/dos_name.h"

#include "platform/text.h"

namespace {

bool refused_in_dos_name(char c) {
    return c == ' ' || dos_refused_character(u8(c)); // a full stop is placed by plain_dos_name
}

} // namespace

bool dos_device_name(const char* name, u32 length) {
    u32 base = 0;
    while (base < length && name[base] != '.') ++base;
    struct Device {
        const char* name;
        bool numbered; // COM and LPT take a digit from 1 to 9
    };
    static const Device devices[] = {{"CON", false}, {"PRN", false},    {"AUX", false},
                                     {"NUL", false}, {"CLOCK$", false}, {"COM", true},
                                     {"LPT", true}};
    for (const Device& device : devices) {
        u32 n = text_length(device.name);
        if (base != n + (device.numbered ? 1 : 0)) continue;
        bool same = true;
        for (u32 i = 0; i < n && same; ++i) same = ascii_upper(name[i]) == device.name[i];
        if (same && (!device.numbered || (name[n] >= '1' && name[n] <= '9'))) return true;
    }
    return false;
}

bool plain_dos_name(const char* name, u32 length) {
    u32 dot = length;
    for (u32 i = 0; i < length; ++i)
        if (name[i] == '.') {
            if (dot != length) return false;
            dot = i;
        }
    u32 extension = dot == length ? 0 : length - dot - 1;
    // README.TXT has dot 6 and extension 10 - 6 - 1 = 3. Without a full stop dot equals length, so
    // the same tests refuse an empty name and one over 8 characters.
    if (dot == 0 || dot > 8 || (dot != length && (extension == 0 || extension > 3))) return false;
    for (u32 i = 0; i < length; ++i)
        if (i != dot && refused_in_dos_name(name[i])) return false;
    return !dos_device_name(name, length);
}

bool plain_dos_name(const char* name) {
    return plain_dos_name(name, text_length(name));
}

bool plain_relative_path(const char* path) {
    if (path[0] == '\0') return false;
    const char* start = path;
    for (const char* c = path;; ++c) {
        if (*c != '\\' && *c != '\0') continue;
        // A leading, trailing or doubled backslash gives a level of length 0, which is refused
        // here, as is "..".
        if (!plain_dos_name(start, u32(c - start))) return false;
        if (*c == '\0') return true;
        start = c + 1;
    }
}
