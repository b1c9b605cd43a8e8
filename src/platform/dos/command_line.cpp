// The installer's options on DOS: the words of the command tail, lines on the standard handles,
// and a DOS path as the destination as it is.
#include "platform/dos/dos.h"
#include "platform/dos/command_line.h"
#include "platform/dos/exit.h"
#include "platform/platform.h"

namespace {

char tail_words[128];
char* arguments[66];

} // namespace

const bool slash_options = true;

char** dos_arguments(char* program_path) {
    // The PSP's command tail: a length byte at 80h, the characters from 81h.
    u32 length = dos_peek(dos_psp_segment, 0x80);
    if (length > 126) length = 126;
    u32 count = 0;
    arguments[count++] = program_path;
    bool in_word = false;
    for (u32 i = 0; i < length; ++i) {
        char ch = char(dos_peek(dos_psp_segment, u16(0x81 + i)));
        bool blank = ch == ' ' || ch == '\t' || ch == '\r';
        tail_words[i] = blank ? '\0' : ch;
        if (!blank && !in_word) arguments[count++] = &tail_words[i];
        in_word = !blank;
    }
    tail_words[length] = '\0';
    arguments[count] = nullptr;
    return arguments;
}

void stream_line(u16 handle, const char* text) {
    char line[128];
    u16 length = 0;
    for (; *text != '\0' && length + 2u < sizeof line; ++text)
        line[length++] = u8(*text) < 0x20 || *text == 0x7F ? '?' : *text;
    line[length++] = '\r';
    line[length++] = '\n';
    dos_write_handle(handle, line, length);
}

bool screen_unseen() {
    return false;
}

bool target_prepare(const char* path, char* dos_path, u32 capacity) {
    u32 length = 0;
    while (path[length] != '\0') ++length;
    if (length == 0 || length >= capacity) return false;
    for (u32 i = 0; i <= length; ++i) dos_path[i] = path[i];
    return true;
}

bool drives_ready() {
    return true;
}
