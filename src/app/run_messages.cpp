#include "app/run_messages.h"

#include "app/installer_run.h"
#include "app/run_text.h"
#include "dialogs/dialogs.h"
#include "platform/format.h"
#include "platform/text.h"
#include "screen/screen.h"

namespace {

constexpr u8 message_style = 0;

} // namespace

void tell(const InstallerRun* run, const char* text, const char* reason) {
    if (run->surveying) return;
    char line[224];
    u32 length = text_length(text);
    if (length > 0 && text[length - 1] == '.') --length;
    format_text(line, sizeof line, "%s", text);
    if (reason != nullptr) format_text(line + length, sizeof line - length, ": %s", reason);
    if (run->unattended || error_stream_apart()) stream_line(2, line);
    if (run->unattended) return;
    if (reason != nullptr) {
        format_text(line, sizeof line, "%s - %s", status_text, reason);
        put_row(24, line, attr_bar);
    }
    show_message(message_style, text);
    put_row(24, status_text, attr_bar);
}

void report(const InstallerRun* run, const char* format, const char* name, const char* reason) {
    char text[160];
    format_text(text, sizeof text, format, name);
    tell(run, text, reason);
}

void note(const InstallerRun* run, const char* format, const char* name, u32 size) {
    if (!run->unattended || run->quiet) return;
    char digits[14];
    char text[160];
    group_digits(size, digits);
    format_text(text, sizeof text, format, name, digits);
    stream_line(2, text);
}
