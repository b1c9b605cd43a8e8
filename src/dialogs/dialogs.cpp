#include "dialogs/dialogs.h"

#include "dialogs/line_editor.h"
#include "payload/layout.h"
#include "platform/format.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "screen/window.h"

namespace {

// The text as a box shows it: a long one keeps its end, where a path has its file's name.
const char* shown_text(const char* text, char (&buffer)[dialog_text_limit + 1]) {
    i16 length = i16(text_length(text));
    if (length <= dialog_text_limit) return text;
    format_text(buffer, sizeof buffer, "...%s", text + length - (dialog_text_limit - 3));
    return buffer;
}

// A box centred across the screen, opened with its first line of text in `colour`.
Window* open_box(i16 y, i16 width, i16 height, const char* title, i16 style, i16 colour,
                 const char* line) {
    Window* window = window_create(-1, y, width, height, title, style);
    window_open(window);
    window_print(window, 1, 1, colour, "%s", line);
    return window;
}

// The box gone, and the screen under it as it was.
void close_box(Window* window) {
    window_close(window);
    window_free(window);
}

} // namespace

u8 ask_question(const char* allowed, const char* line1, const char* line2) {
    char first_buffer[dialog_text_limit + 1];
    char second_buffer[dialog_text_limit + 1];
    const char* first = shown_text(line1, first_buffer);
    const char* second = shown_text(line2, second_buffer);
    i16 first_length = i16(text_length(first));
    i16 second_length = i16(text_length(second));
    i16 width = i16((first_length > second_length ? first_length : second_length) + 4);

    Window* window = open_box(7, width, 4, " Question ", 2, 15, first);
    window_print(window, 1, 2, 7, "%s", second);
    // The cursor is hidden; it only marks the answer's line.
    console_goto(second_length + window->x + 2, window->y + 4);
    u8 answer = 0;
    while (answer == 0) {
        u8 code = u8(ascii_upper(char(console_read_key())));
        for (const char* a = allowed; *a != '\0'; ++a)
            if (code != 0 && code == u8(*a)) answer = code;
    }
    close_box(window);
    return answer;
}

void show_message(u8 style, const char* text) {
    char buffer[dialog_text_limit + 1];
    const char* shown = shown_text(text, buffer);
    Window* window = open_box(-1, i16(text_length(shown) + 4), 3, " Message ", style, 15, shown);
    // An extended key is taken whole, so its scan code never reaches the next reader.
    if (console_read_key() == 0) console_read_key();
    close_box(window);
}

namespace {

// The destination's box around the field, pre-filled with `destination`.
i16 edit_destination(char* destination, bool host_path) {
    Window* window = open_box(7, 60, 4, " Destination Directory ", 2, 11,
                              "Enter the destination drive/directory:");
    edit_line_host_path(host_path);
    i16 edited = edit_line(destination, i16(window->x + 3), i16(window->y + 3),
                           i16(destination_field_cells), 0x30);
    edit_line_host_path(false);
    close_box(window);
    return edited == -1 ? 0 : 1;
}

} // namespace

i16 ask_destination(const char* default_dir, char* destination, char* drive_letter) {
    format_text(destination, 128, "C:%s", default_dir);
    for (char* c = destination; *c != '\0'; ++c) *c = ascii_upper(*c);
    i16 edited = edit_destination(destination, false);
    *drive_letter = ascii_upper(destination[0]);
    return edited;
}

i16 ask_host_destination(const char* offered, char* destination) {
    format_text(destination, 128, "%s", offered);
    return edit_destination(destination, true);
}
