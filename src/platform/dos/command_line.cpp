// The installer's options on DOS: the words of the command tail, lines on the standard handles,
// and a DOS path as the destination as it is.
#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "platform/dos/exit.h"
#include "platform/format.h"
#include "platform/platform.h"

const bool slash_options = true;

const char platform_architecture[] = "i386, MS-DOS";

char** dos_arguments(char* program_path) {
    // The PSP's command tail: a length byte at 80h, at most 126 characters from 81h. Its words
    // and their pointers live in a block of their own: the program's segment has no room left.
    constexpr u32 most_words = 64;
    auto* arguments = static_cast<char**>(mem_alloc((most_words + 2) * sizeof(char*) + 128));
    if (arguments == nullptr) platform_fatal("not enough memory to read the command line");
    char* words = reinterpret_cast<char*>(arguments + most_words + 2);
    u32 length = dos_peek(dos_psp_segment, 0x80);
    if (length > 126) length = 126;
    u32 count = 0;
    arguments[count++] = program_path;
    bool in_word = false;
    for (u32 i = 0; i < length; ++i) {
        char ch = char(dos_peek(dos_psp_segment, u16(0x81 + i)));
        bool blank = ch == ' ' || ch == '\t' || ch == '\r';
        words[i] = blank ? '\0' : ch;
        if (!blank && !in_word) arguments[count++] = &words[i];
        in_word = !blank;
    }
    words[length] = '\0';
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

void stream_error(const char* text) {
    char line[128];
    format_text(line, sizeof line, "%s: %s", dos_program_name(), text);
    stream_line(2, line);
}

bool screen_unseen() {
    return false;
}

bool error_stream_apart() {
    return false; // DOS cannot send standard error elsewhere: it is the screen
}

bool keys_from_terminal() {
    // IOCTL device information of standard input: bit 7 a device, bit 0 the console's input.
    DosRegs regs = dos_regs(0x4400);
    regs.ebx = 0;
    return int21(regs) && (regs.edx & 0x81) == 0x81;
}

void run_without_screen() {}

const bool host_destinations = false;

bool target_prepare(const char* path, char* dos_path, u32 capacity) {
    u32 length = 0;
    while (path[length] != '\0') ++length;
    if (length == 0 || length >= capacity) return false;
    for (u32 i = 0; i <= length; ++i) dos_path[i] = path[i];
    return true;
}

void target_abandon() {} // the core made the levels, and takes them back

bool drives_ready() {
    return true;
}
