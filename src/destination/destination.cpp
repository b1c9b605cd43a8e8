#include "destination/destination.h"

#include "dialogs/dialogs.h"
#include "platform/platform.h"

namespace {

constexpr u16 attribute_directory = 0x10;

bool path_exists(const char* path) {
    u16 attributes = 0;
    return file_get_attributes(path, &attributes);
}

} // namespace

i16 make_path(const char* path) {
    char copy[256];
    char prefix[256];
    u32 length = 0;
    while (path[length] != '\0' && length + 1 < sizeof copy) {
        copy[length] = path[length];
        ++length;
    }
    copy[length] = '\0';

    // Tokens between backslashes; runs of backslashes and ones at the ends make no tokens.
    u32 at = 0;
    auto next_token = [&](u32* start, u32* end) {
        while (at < length && copy[at] == '\\') ++at;
        if (at == length) return false;
        *start = at;
        while (at < length && copy[at] != '\\') ++at;
        *end = at;
        return true;
    };
    u32 start = 0, end = 0;
    if (!next_token(&start, &end)) {
        if (path_exists(copy)) return 0;
        return dir_create(copy) ? 0 : -1;
    }
    u32 prefix_length = 0;
    if (copy[0] == '\\') prefix[prefix_length++] = '\\';
    for (;;) {
        for (u32 i = start; i < end && prefix_length + 2 < sizeof prefix; ++i)
            prefix[prefix_length++] = copy[i];
        prefix[prefix_length] = '\0';
        // A drive token such as "C:" is not tested.
        if (!(end - start >= 2 && copy[start + 1] == ':')) {
            u16 attributes = 0;
            if (file_get_attributes(prefix, &attributes)) {
                if ((attributes & attribute_directory) == 0) return -1;
            } else if (!dir_create(prefix)) {
                return -1;
            }
        }
        prefix[prefix_length++] = '\\';
        prefix[prefix_length] = '\0';
        if (!next_token(&start, &end)) return 0;
    }
}

u32 disk_free_bytes(char letter) {
    u8 drive = letter >= 'A' && letter <= 'Z' ? u8(letter - 0x40) : 0;
    return disk_free(drive);
}

i16 may_write_file(const char* target_path, u16* mode) {
    switch (*mode) {
    case overwrite_never:
        return path_exists(target_path) ? 0 : 1;
    case overwrite_always:
        file_set_attributes(target_path, 0);
        return 1;
    case overwrite_ask:
    default: { // a mode the installer does not know is the default one: writing nothing at
               // all would end as an installation that installed nothing
        if (!path_exists(target_path)) return 1;
        u8 answer = ask_question("YNA", target_path, "Overwrite this file [Yes/No/Always]? ");
        if (answer == 'N') return 0;
        if (answer == 'A') *mode = overwrite_always;
        file_set_attributes(target_path, 0);
        return 1;
    }
    }
}
