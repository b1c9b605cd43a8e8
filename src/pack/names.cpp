#include "pack/names.h"

#include "payload/dos_name.h"
#include "platform/cp437.h"
#include "platform/text.h"

namespace pack {

std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        u8 byte = u8(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
            continue;
        }
        char utf8[3];
        out.append(utf8, cp437_to_utf8(byte, utf8));
    }
    return out;
}

bool plain_dos_name(const std::string& name) {
    // 12 is 8 + 1 + 3; testing it first keeps the narrowing to 32 bits exact.
    return name.size() <= 12 && ::plain_dos_name(name.data(), u32(name.size()));
}

bool dos_device_name(const std::string& name) {
    return ::dos_device_name(name.data(), u32(name.size()));
}

bool plain_folder_path(const std::string& folder) {
    // The installer's check stops at a NUL, so anything behind one would pass unseen.
    return folder.find('\0') == std::string::npos && ::plain_relative_path(folder.c_str());
}

std::string relative_path(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}

std::string dos_upper(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}

std::string dos_path_as_linux(std::string path) {
    for (char& c : path) c = c == '\\' ? '/' : ascii_lower(c);
    return path;
}

} // namespace pack
