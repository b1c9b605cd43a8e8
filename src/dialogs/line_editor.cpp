#include "dialogs/line_editor.h"

#include "payload/dos_name.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

char edit_buffer[edit_buffer_size];
bool host_path_text = false;

constexpr u8 key_backspace = 8;
constexpr u8 key_enter = 13;
constexpr u8 key_escape = 27;
constexpr u8 scan_home = 71;
constexpr u8 scan_left = 75;
constexpr u8 scan_right = 77;
constexpr u8 scan_end = 79;
constexpr u8 scan_insert = 82;
constexpr u8 scan_delete = 83;

void show_mode(bool insert_mode) {
    if (insert_mode)
        set_cursor_shape(4, 7);
    else
        set_cursor_shape(6, 7);
}

void type_char(LineEditor& editor, char c, i16 width) {
    if (!editor.first_key_done) {
        // The first character typed replaces the pre-filled text, even one that is refused.
        editor.length = editor.cursor = 0;
        for (char& byte : edit_buffer) byte = '\0';
    }
    bool refused = host_path_text ? u8(c) < 0x20 || u8(c) > 0x7E : is_name_char(u8(c)) == 0;
    if (refused) return;
    if (editor.insert_mode && editor.length < width - 1 && editor.cursor < width - 1) {
        insert_char(edit_buffer, c, editor.cursor);
        ++editor.length;
        ++editor.cursor;
        return;
    }
    if (editor.cursor < editor.length) {
        edit_buffer[editor.cursor] = c;
    } else if (editor.cursor < width - 1) {
        edit_buffer[editor.cursor] = c;
        ++editor.length;
    } else {
        return; // the field's last cell stays free: a text holds at most width - 1 characters
    }
    if (editor.cursor != width - 1) ++editor.cursor;
}

void extended_key(LineEditor& editor, u8 scan, i16 width) {
    switch (scan) {
    case scan_home:
        editor.cursor = 0;
        break;
    case scan_left:
        if (editor.cursor > 0) --editor.cursor;
        break;
    case scan_right:
        if (editor.cursor < editor.length && editor.cursor < width - 1) ++editor.cursor;
        break;
    case scan_end:
        editor.cursor = editor.length;
        break;
    case scan_insert:
        editor.insert_mode = !editor.insert_mode;
        show_mode(editor.insert_mode);
        break;
    case scan_delete:
        if (editor.cursor != editor.length) {
            delete_char(edit_buffer, editor.cursor);
            --editor.length;
        }
        break;
    default:
        break;
    }
}

} // namespace

i16 is_name_char(i16 c) {
    const u8 ch = u8(c);
    // A path is typed here: its drive's colon and the backslashes between its levels go in, and
    // so do the control characters no key of the editor's takes.
    // Blanks, and carets, which DOS takes in a name: the editor's own choice, as its help says.
    if (ch == ' ' || ch == '^') return 0;
    return ch < 0x20 || ch == ':' || ch == '\\' || !dos_refused_character(ch);
}

void edit_line_host_path(bool host_path) {
    host_path_text = host_path;
}

// Zeroes everything from the end of the text up to `width`. insert_char and type_char overwrite
// the terminator when the text grows, and rely on the next cell being zero already.
void clear_tail(char* s, i16 width) {
    i16 i = 0;
    while (i < width && s[i] != '\0') ++i;
    for (; i < width; ++i) s[i] = '\0';
}

// Shifts from the end backwards so that no character is overwritten before it is moved. With "AB",
// X and 0 the result is "XAB", ended by the zero that already stood at index 3.
void insert_char(char* s, char c, i16 pos) {
    for (i16 i = i16(text_length(s)); i > pos; --i) s[i] = s[i - 1];
    s[pos] = c;
}

// `pos` must lie inside the text: at its end nothing is shifted, yet the last character is still
// cut off. Delete tests for this, and Backspace steps left first.
void delete_char(char* s, i16 pos) {
    i16 n = i16(text_length(s));
    for (i16 i = pos; i + 1 < n; ++i) s[i] = s[i + 1];
    if (n > 0) s[n - 1] = '\0';
}

// Pads with blanks to the full width, so a text that has become shorter leaves none of its old
// characters on the screen.
void draw_field(i16 col, i16 row, u8 attr, const char* s, i16 width) {
    char cells[edit_buffer_size + 1];
    i16 count = width < edit_buffer_size ? width : edit_buffer_size;
    i16 i = 0;
    for (; i < count && s[i] != '\0'; ++i) cells[i] = s[i];
    for (; i < count; ++i) cells[i] = ' ';
    cells[count < 0 ? 0 : count] = '\0';
    put_cells(row * screen_width + col, cells, attr);
}

i16 edit_line(char* text, i16 col, i16 row, i16 width, u8 attr) {
    if (width > edit_buffer_size - 1) width = edit_buffer_size - 1;
    LineEditor editor{};
    editor.insert_mode = true;
    editor.result = 1;
    get_cursor_pos(&editor.saved_col, &editor.saved_row);
    // A pre-filled text longer than the field can edit is cut to width - 1 characters.
    i16 i = 0;
    for (; text[i] != '\0' && i < width - 1; ++i) edit_buffer[i] = text[i];
    edit_buffer[i] = '\0';
    editor.length = editor.cursor = i;
    get_cursor_shape(&editor.saved_start, &editor.saved_end);
    show_mode(true);

    while (!editor.done) {
        clear_tail(edit_buffer, width);
        draw_field(col, row, attr, edit_buffer, width);
        console_goto(col + editor.cursor + 1, row + 1);
        u8 code = console_read_key();
        if (!host_path_text) code = u8(ascii_upper(char(code)));
        if (code == 0) {
            extended_key(editor, console_read_key(), width);
        } else if (code == key_backspace) {
            if (editor.cursor != 0) {
                --editor.cursor;
                --editor.length;
                delete_char(edit_buffer, editor.cursor);
            }
        } else if (code == key_enter) {
            i16 k = 0;
            for (; edit_buffer[k] != '\0'; ++k) text[k] = edit_buffer[k];
            text[k] = '\0';
            editor.done = true;
        } else if (code == key_escape) {
            editor.result = -1;
            editor.done = true;
        } else {
            type_char(editor, char(code), width);
        }
        if (editor.cursor == width) --editor.cursor;
        editor.first_key_done = true;
    }
    console_goto(editor.saved_col + 1, editor.saved_row + 1);
    set_cursor_shape(editor.saved_start, editor.saved_end);
    return editor.result;
}
