// The program's start and finish: the one piece that knows every other piece of the DOS layer.
#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "platform/dos/exit.h"
#include "platform/dos/replacements.h"
#include "platform/dos/video.h"
#include "platform/platform.h"

namespace {

char program_path[128];

// The environment block ends with an empty string; after it come a count word and the full path
// of the program file (DOS 3 and later).
void find_program_path() {
    u16 environment = u16(dos_peek(dos_psp_segment, 0x2C) | dos_peek(dos_psp_segment, 0x2D) << 8);
    if (environment == 0) return;
    // An empty environment is a single NUL; otherwise the strings end with an empty one.
    u16 offset = 0;
    if (dos_peek(environment, 0) != 0) {
        while (offset < 0x7FFF &&
               (dos_peek(environment, offset) != 0 || dos_peek(environment, u16(offset + 1)) != 0))
            ++offset;
        if (offset >= 0x7FFF) return;
        ++offset;
    }
    ++offset;
    if (dos_peek(environment, offset) == 0 && dos_peek(environment, u16(offset + 1)) == 0) return;
    offset = u16(offset + 2); // past the count
    u32 length = 0;
    while (length + 1 < sizeof program_path) {
        char ch = char(dos_peek(environment, u16(offset + length)));
        if (ch == 0) break;
        program_path[length++] = ch;
    }
    program_path[length] = 0;
}

// "D:\SETUP.EXE" -> "SETUP.EXE"
const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != 0; ++at)
        if (*at == '\\' || *at == '/' || *at == ':') name = at + 1;
    return name;
}

} // namespace

char** platform_start(int, char**) {
    find_program_path();
    dos_set_program_name(file_name_of(program_path));
    dos_video_start();
    dos_replacements_start();
    return dos_arguments(program_path);
}

int platform_finish(int status) {
    return status;
}

const char* platform_system_name() {
    return nullptr;
}
