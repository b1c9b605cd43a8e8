// What both builds take from the Linux names' section of the folder table: that the record
// follows, and the links that a run of the 8.3 names leaves out.
#include "app/host_install.h"
#include "payload/layout.h"
#include "payload/linux_names.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace {

// The links the folder table names for the readers of the 8.3 names, copied (the table is
// given back before the last screen) into a block of their own.
u32 left_out_count = 0;
char* left_out = nullptr;
u32 left_out_length = 0;

} // namespace

bool linux_names_expected(const FolderTable& table) {
    const u8* section = nullptr;
    u32 length = 0;
    if (!folder_table_section(table, linux_names_section, &section, &length)) return false;
    left_out_count = length >= 4 ? read_u32_le(section) : 0;
    if (left_out != nullptr) mem_free(left_out);
    left_out = length > 4 ? static_cast<char*>(mem_alloc(length - 4 + 1)) : nullptr;
    left_out_length = 0;
    if (left_out != nullptr) {
        for (u32 at = 4; at < length; ++at) left_out[left_out_length++] = char(section[at]);
        left_out[left_out_length] = '\0';
    }
    return true;
}

u32 links_left_out() {
    return left_out_count;
}

const char* link_left_out(u32 index) {
    u32 at = 0;
    for (u32 k = 0; k < index && at < left_out_length; ++k)
        while (at < left_out_length && left_out[at++] != '\0') {
        }
    return at < left_out_length ? left_out + at : "";
}

void links_installed() {
    left_out_count = 0;
}

void tell_links_left_out(bool on_screen) {
    const u32 count = links_left_out();
    if (count == 0) return;
    char line[96];
    if (on_screen) console_print("%s", "\r\nLeft out, as DOS has no symbolic links:\r\n");
    u32 shown = 0;
    for (; shown < count && link_left_out(shown)[0] != '\0'; ++shown) {
        if (on_screen) {
            console_print("  %s\r\n", link_left_out(shown));
        } else {
            format_text(line, sizeof line, "%s is a symbolic link and was left out.",
                        link_left_out(shown));
            stream_line(2, line);
        }
    }
    if (shown < count) {
        format_text(line, sizeof line, "and %u more symbolic links were left out.", count - shown);
        if (on_screen)
            console_print("  %s\r\n", line);
        else
            stream_line(2, line);
    }
}
