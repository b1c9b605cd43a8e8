#include "app/author_steps.h"

#include "app/payload_table.h"
#include "dialogs/dialogs.h"
#include "payload/folder_table.h"
#include "platform/format.h"
#include "viewer/file_browser.h"

namespace {

constexpr u8 escape_key = 27;

// A section of a path, a NUL and the rest (the licence's text, the program's arguments). False
// where there is none, or it has no NUL to end the path.
bool path_section(const char* tag, const char** path, const u8** rest, u32* rest_length) {
    const u8* bytes = nullptr;
    u32 length = 0;
    if (!payload_section(tag, &bytes, &length)) return false;
    for (u32 i = 0; i < length; ++i) {
        if (bytes[i] != 0) continue;
        *path = reinterpret_cast<const char*>(bytes);
        *rest = bytes + i + 1;
        *rest_length = length - i - 1;
        return true;
    }
    return false;
}

} // namespace

const char* licence_name() {
    const char* path = nullptr;
    const u8* text = nullptr;
    u32 length = 0;
    return path_section(section_licence, &path, &text, &length) ? path : nullptr;
}

bool accept_licence_on_screen() {
    const char* path = nullptr;
    const u8* text = nullptr;
    u32 length = 0;
    if (!path_section(section_licence, &path, &text, &length)) return true;
    // A licence the pager cannot hold is not taken as read: the question is asked all the same.
    browse_text(text, length);
    char question[40];
    format_text(question, sizeof question, "%s", "Do you accept this licence [Yes/No]?");
    return ask_question("YN\x1B", question, "") == 'Y';
}

bool accept_licence_unattended(bool accepted) {
    const char* path = licence_name();
    if (path == nullptr || accepted) return true;
    char text[160];
    format_text(text, sizeof text,
                "This installation's licence, %s, must be accepted: run again with --accept.",
                path);
    stream_line(2, text);
    return false;
}
