#include "app/author_steps.h"

#include "app/payload_table.h"
#include "dialogs/dialogs.h"
#include "payload/folder_table.h"
#include "platform/format.h"
#include "platform/text.h"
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
    return ask_question("YN\x1B", "Do you accept this licence [Yes/No]?", "") == 'Y';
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

namespace {

bool program_written = false;

bool same_path(const char* a, const char* b) {
    while (*a != '\0' && ascii_upper(*a) == ascii_upper(*b)) ++a, ++b;
    return *a == '\0' && *b == '\0';
}

// A name that DOS runs: .EXE, .COM or .BAT.
bool dos_program_name(const char* path) {
    u32 length = text_length(path);
    if (length < 4 || path[length - 4] != '.') return false;
    const char* e = path + length - 3;
    char a = ascii_upper(e[0]), b = ascii_upper(e[1]), c = ascii_upper(e[2]);
    return (a == 'E' && b == 'X' && c == 'E') || (a == 'C' && b == 'O' && c == 'M') ||
           (a == 'B' && b == 'A' && c == 'T');
}

// The program's path and its arguments, each ended by its NUL, the second the section's last
// byte; false where there is none or it is not so.
bool run_section(const char** program, const char** arguments) {
    const u8* rest = nullptr;
    u32 length = 0;
    if (!path_section(section_run, program, &rest, &length) || length == 0 ||
        length > run_arguments_limit + 1 || rest[length - 1] != 0)
        return false;
    *arguments = reinterpret_cast<const char*>(rest);
    return text_length(*arguments) == length - 1;
}

// The planned program started in the destination; the outcome in `text`, the run's status
// returned.
int start_program(InstallerRun* run, char* text, u32 capacity) {
    const char* program = nullptr;
    const char* arguments = nullptr;
    run_section(&program, &arguments);
    char path[256];
    u32 length = text_length(run->destination);
    const char* pattern = length > 0 && run->destination[length - 1] == '\\' ? "%s%s" : "%s\\%s";
    format_text(path, sizeof path, pattern, run->destination, program);
    set_current_drive(u8(run->drive_letter - 'A'));
    change_directory(run->destination);
    i16 status = program_run(path, arguments);
    format_text(text, capacity,
                status < 0 ? "%s could not be started." : "%s ended with status %d.", program,
                i32(status));
    return status == 0 ? exit_installed : exit_run_failed;
}

} // namespace

void run_after_note_written(const char* path, bool executable) {
    const char* program = nullptr;
    const char* arguments = nullptr;
    if (run_section(&program, &arguments) && same_path(path, program))
        program_written = executable || dos_program_name(path);
}

bool run_after_planned(char* shown, u32 capacity) {
    const char* program = nullptr;
    const char* arguments = nullptr;
    char words[run_arguments_limit + 1];
    if (!program_written || !run_section(&program, &arguments) ||
        split_arguments(arguments, words, sizeof words) < 0)
        return false;
    format_text(shown, capacity, arguments[0] != '\0' ? "%s %s" : "%s%s", program, arguments);
    return true;
}

int run_after_on_screen(InstallerRun* run) {
    char text[run_arguments_limit + 40];
    if (!run_after_planned(text, sizeof text)) return exit_installed;
    console_print("\r\nRun %s now [Yes/No]? ", text);
    u8 key = 0;
    while (key != 'Y' && key != 'N' && key != escape_key) {
        key = console_read_key();
        if (key == 0) console_read_key(); // a key without a character is no answer
        key = u8(ascii_upper(char(key)));
    }
    console_print("%s\r\n", key == 'Y' ? "Yes" : "No");
    if (key != 'Y') return exit_installed;
    int status = start_program(run, text, sizeof text);
    console_print("%s\r\n", text);
    return status;
}

int run_after_unattended(InstallerRun* run, bool no_run) {
    char text[run_arguments_limit + 40];
    if (no_run || !run_after_planned(text, sizeof text)) return exit_installed;
    if (!run->quiet) {
        char line[run_arguments_limit + 40];
        format_text(line, sizeof line, "Running %s", text);
        stream_line(2, line);
    }
    int status = start_program(run, text, sizeof text);
    if (status != exit_installed || !run->quiet) stream_line(2, text);
    return status;
}
