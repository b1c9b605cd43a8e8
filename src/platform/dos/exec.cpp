// Programs started after the installation (DOS function 4Bh, load and execute): a .COM or .EXE
// directly, so that its exit status comes back through function 4Dh; a .BAT through the command
// interpreter, COMMAND.COM /C, which alone can run one.
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// What function 4Bh takes at ES:BX: the environment to copy (0: the installer's own), then far
// pointers to the command tail and to the two FCBs DOS fills in the child's PSP.
struct ExecBlock {
    u16 environment;
    u16 tail_offset, tail_segment;
    u16 fcb1_offset, fcb1_segment;
    u16 fcb2_offset, fcb2_segment;
};
static_assert(sizeof(ExecBlock) == 14, "the layout function 4Bh reads");

bool ends_with_bat(const char* path) {
    u32 length = text_length(path);
    if (length < 4 || path[length - 4] != '.') return false;
    const char* e = path + length - 3;
    return (e[0] | 0x20) == 'b' && (e[1] | 0x20) == 'a' && (e[2] | 0x20) == 't';
}

// COMSPEC from the environment block, else the interpreter where DOS keeps it.
void find_interpreter(char* interpreter, u32 capacity) {
    const char fallback[] = "C:\\COMMAND.COM";
    for (u32 i = 0; i < sizeof fallback; ++i) interpreter[i] = fallback[i];
    u16 environment = u16(dos_peek(dos_psp_segment, 0x2C) | dos_peek(dos_psp_segment, 0x2D) << 8);
    if (environment == 0) return;
    const char name[] = "COMSPEC=";
    for (u16 at = 0; at < 0x7FFF && dos_peek(environment, at) != 0;) {
        u16 k = 0;
        while (k < 8 && dos_peek(environment, u16(at + k)) == u8(name[k])) ++k;
        if (k == 8) {
            u32 n = 0;
            for (u8 c; n + 1 < capacity && (c = dos_peek(environment, u16(at + 8 + n))) != 0; ++n)
                interpreter[n] = char(c);
            interpreter[n] = '\0';
            return;
        }
        while (at < 0x7FFF && dos_peek(environment, at) != 0) ++at;
        ++at;
    }
}

// Appends `text` to the command tail (its length, at most 126 characters and a CR); false when
// it would pass 126 characters.
bool tail_append(u8* tail, const char* text) {
    for (; *text != '\0'; ++text) {
        if (tail[0] >= 126) return false;
        tail[1 + tail[0]++] = u8(*text);
    }
    return true;
}

} // namespace

i16 program_run(const char* dos_path, const char* arguments) {
    // The same words a POSIX program gets: text that COMMAND.COM would take as a redirection or
    // a pipe never reaches it.
    char words[128];
    if (split_arguments(arguments, words, sizeof words) < 0) return -1;
    u8 tail[128];
    u8 blank_fcb[37] = {};
    char interpreter[80];
    tail[0] = 0;
    const char* program = dos_path;
    if (ends_with_bat(dos_path)) {
        find_interpreter(interpreter, sizeof interpreter);
        program = interpreter;
        if (!tail_append(tail, " /C ") || !tail_append(tail, dos_path)) return -1;
    }
    if (arguments[0] != '\0' && (!tail_append(tail, " ") || !tail_append(tail, arguments)))
        return -1;
    tail[1 + tail[0]] = '\r';
    ExecBlock block{};
    block.tail_offset = dos_far(tail, &block.tail_segment);
    block.fcb1_offset = dos_far(blank_fcb, &block.fcb1_segment);
    block.fcb2_offset = dos_far(blank_fcb, &block.fcb2_segment);
    DosRegs regs = dos_regs(0x4B00);
    regs.edx = u32(reinterpret_cast<std::uintptr_t>(program));
    regs.ebx = u32(reinterpret_cast<std::uintptr_t>(&block));
    if (!int21(regs)) return -1;
    DosRegs status = dos_regs(0x4D00);
    int21(status);
    return i16(status.eax & 0xFF);
}
