#include "viewer/file_browser.h"

#include "platform/format.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

FileBrowser browser;

constexpr i16 page_lines = 23;
constexpr u16 line_block = 255;
constexpr u8 attr_bars = 0x8F;
constexpr u8 attr_text = 0x03;

// The two bars, each a whole row with a blank before its text.
const char header_text[] = "File Browser : Use \x18/\x19/Home/End/PgUp/PgDn to move";
const char footer_text[] = "Press ESC to exit.  On line";

void draw_page() {
    i16 rows = browser.line_count - browser.top;
    if (rows > page_lines) rows = page_lines;
    // Without the check on rows, an empty list would hand back its head, whose data is null.
    ListNode* node = rows > 0 ? list_nth(browser.top, browser.lines) : nullptr;
    for (i16 row = 0; row < rows && node != nullptr; ++row, node = node->next)
        put_text(0, i16(row + 1), static_cast<const char*>(node->data), attr_text);
    // A file shorter than a page has one page: "1 of 1."
    i16 last_top = browser.line_count - (page_lines - 1);
    char status[32];
    // With 100 lines the last top is 77, shown as "78 of 78." The trailing blanks wipe digits left
    // by a longer status.
    format_text(status, sizeof status, "%d of %d.      ", browser.top + 1,
                last_top < 1 ? 1 : last_top);
    put_text(29, 24, status, attr_bars);
}

} // namespace

// Builds the line in a copy and then writes 81 bytes back, so s must have room for them however
// short its text is. The blanks up to column 80 let a line cover the one drawn there before.
void normalise_line(char* s) {
    char line[81];
    u32 length = 0;
    for (const char* c = s; *c != '\0' && length < 80; ++c) {
        if (*c == '\r' || *c == '\n') continue;
        line[length++] = *c == '\t' ? ' ' : *c;
    }
    while (length < 80) line[length++] = ' ';
    line[80] = '\0';
    for (u32 i = 0; i <= 80; ++i) s[i] = line[i];
}

void view_loop() {
    for (;;) {
        draw_page();
        u8 code = console_read_key();
        // Keys without a character arrive as 0 and then a second code, which the same switch
        // handles.
        if (code == 0) code = console_read_key();
        switch (code) {
        case 27:
            return;
        case 79:
        case '1':
            browser.top = i16(browser.line_count - page_lines);
            break;
        case 80:
        case '2':
            if (browser.top + page_lines < browser.line_count) ++browser.top;
            break;
        case 81:
        case '3':
            browser.top = i16(browser.top + page_lines);
            break;
        case 71:
        case '7':
            browser.top = 0;
            break;
        case 72:
        case '8':
            if (browser.top != 0) --browser.top;
            break;
        case 73:
        case '9':
            browser.top = i16(browser.top - page_lines);
            break;
        default:
            break;
        }
        // The order of the two limits matters for a file shorter than a page: with 10 lines, top
        // first becomes -13 and then 0.
        if (browser.top > browser.line_count - page_lines)
            browser.top = i16(browser.line_count - page_lines);
        if (browser.top < 0) browser.top = 0;
    }
}

namespace {

// Where the browser's lines come from: a file, or text held in memory.
struct LineSource {
    FileHandle file;
    const u8* text;
    u32 length;
    u32 at;
};

// At most limit - 1 characters, ending after a line feed, as file_read_line reads them.
i32 next_line(LineSource* source, char* line, u32 limit) {
    if (source->file != no_file) return file_read_line(source->file, line, limit);
    u32 n = 0;
    while (n + 1 < limit && source->at < source->length) {
        char c = char(source->text[source->at++]);
        line[n++] = c;
        if (c == '\n') break;
    }
    line[n] = '\0';
    return i32(n);
}

// Every line of the source into the list, then the pager until Escape. 0 when the lines cannot
// be held, and then nothing is drawn.
i16 browse_lines(LineSource* source) {
    browser.lines = list_new();
    browser.line_count = 0;
    browser.top = 0;
    if (browser.lines == nullptr) return 0;
    char line[81];
    // The count stays within what the list's 16-bit positions can name.
    while (browser.line_count < 0x7FFF && next_line(source, line, sizeof line) > 0) {
        normalise_line(line);
        ListNode* node = list_append(browser.lines->prev, line_block);
        if (node == nullptr) {
            list_destroy(browser.lines);
            return 0;
        }
        ++browser.line_count;
        char* block = static_cast<char*>(node->data);
        for (u32 i = 0; i <= 80; ++i) block[i] = line[i];
    }
    u8* saved = screen_save();
    put_row(0, header_text, attr_bars);
    put_row(24, footer_text, attr_bars);
    view_loop();
    list_destroy(browser.lines);
    screen_restore(saved);
    return 1;
}

} // namespace

i16 browse_file(const char* path) {
    LineSource source{file_open_read(path), nullptr, 0, 0};
    if (source.file == no_file) return 0;
    i16 shown = browse_lines(&source);
    file_close(source.file);
    return shown;
}

i16 browse_text(const u8* text, u32 length) {
    LineSource source{no_file, text, length, 0};
    return browse_lines(&source);
}
