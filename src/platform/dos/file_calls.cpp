// The DOS calls on paths and handles that the file pieces share.
#include "platform/dos/file_calls.h"

#include "platform/text.h"

u16 dos_last_error = 0;

namespace {

// DOS's error codes that a file service can meet, in DOS's own words; a write that stops short
// (DOS's sign of a full disk) is told as code 39, the extended error of a full disk.
constexpr u8 disk_full = 39;
// Each text behind its code's byte, one after another; the last is for every other code.
constexpr char dos_error_texts[] = "\x02"
                                   "File not found\0"
                                   "\x03"
                                   "Path not found\0"
                                   "\x04"
                                   "Too many open files\0"
                                   "\x05"
                                   "Access denied\0"
                                   "\x06"
                                   "Invalid handle\0"
                                   "\x08"
                                   "Insufficient memory\0"
                                   "\x0F"
                                   "Invalid drive\0"
                                   "\x13"
                                   "Write protect error\0"
                                   "\x15"
                                   "Drive not ready\0"
                                   "\x1D"
                                   "Write fault\0"
                                   "\x1E"
                                   "Read fault\0"
                                   "\x20"
                                   "Sharing violation\0"
                                   "\x27"
                                   "Insufficient disk space\0"
                                   "\x50"
                                   "File exists\0"
                                   "\x52"
                                   "Cannot make directory entry\0"
                                   "\x1F"
                                   "General failure";
static_assert(disk_full == 0x27, "the full disk's text is in the table");

} // namespace

const char* platform_last_error() {
    const char* at = dos_error_texts;
    const char* last = dos_error_texts + sizeof dos_error_texts -
                       sizeof "\x1F"
                              "General failure";
    while (at != last && u8(*at) != dos_last_error) at += 1 + text_length(at + 1) + 1;
    return at + 1;
}

// Wraps the DOS services that take a path or a handle. A path first becomes a DosPath with single
// backslashes, which goes to DOS as DS:DX; opening does that step itself, the other path calls
// expect it done. Failure shows as false, no_file or -1.
bool dos_normal_path(const char* path, DosPath* out) {
    u32 length = 0;
    for (u32 i = 0; path[i] != 0; ++i) {
        if (path[i] == '\\' && length > 0 && out->text[length - 1] == '\\') continue;
        // Keeps a byte for the NUL, so 159 characters fit.
        if (length + 1 >= path_capacity) return false;
        out->text[length++] = path[i];
    }
    out->text[length] = 0;
    return true;
}

bool dos_path_call(DosRegs& regs, const DosPath& path) {
    regs.edx = dos_far(path.text, &regs.ds);
    return int21(regs);
}

FileHandle dos_open_path(const char* dos_path, u8 mode) {
    DosPath path;
    if (!dos_normal_path(dos_path, &path)) return no_file;
    DosRegs regs = dos_regs(0x3D00 | mode);
    if (!dos_path_call(regs, path)) return no_file;
    return FileHandle(regs.eax & 0xFFFF);
}

bool dos_seek(FileHandle file, u8 origin, u32 offset, u32* result) {
    DosRegs regs = dos_regs(0x4200 | origin);
    regs.ebx = u16(file);
    // DOS takes the offset in CX:DX; a backward move arrives as its two's complement, -5 as
    // FFFFh:FFFBh.
    regs.ecx = offset >> 16;
    regs.edx = offset & 0xFFFF;
    if (!int21(regs)) return false;
    if (result != nullptr) *result = (regs.edx & 0xFFFF) << 16 | (regs.eax & 0xFFFF);
    return true;
}

bool dos_get_attributes(const DosPath& path, u16* attributes) {
    DosRegs regs = dos_regs(0x4300);
    if (!dos_path_call(regs, path)) return false;
    *attributes = u16(regs.ecx);
    return true;
}

bool dos_delete_path(const DosPath& path) {
    DosRegs regs = dos_regs(0x4100);
    return dos_path_call(regs, path);
}

bool dos_rename_path(const DosPath& from, const DosPath& to) {
    DosRegs regs = dos_regs(0x5600);
    // The new name goes in ES:DI, the old one in DS:DX.
    regs.edi = dos_far(to.text, &regs.es);
    return dos_path_call(regs, from);
}

i32 dos_transfer(u32 function, FileHandle file, const void* buffer, u32 count) {
    const u8* bytes = static_cast<const u8*>(buffer);
    u32 done = 0;
    while (done < count) {
        u32 piece = count - done < 0x8000 ? count - done : 0x8000;
        DosRegs regs = dos_regs(function);
        regs.ebx = u16(file);
        regs.ecx = piece;
        regs.edx = dos_far(bytes + done, &regs.ds);
        if (!int21(regs)) return done > 0 ? i32(done) : -1;
        u32 moved = regs.eax & 0xFFFF;
        done += moved;
        if (moved < piece) {
            if (function == 0x4000) dos_last_error = disk_full;
            break;
        }
    }
    return i32(done);
}

bool dos_close_handle(FileHandle file) {
    DosRegs regs = dos_regs(0x3E00);
    regs.ebx = u16(file);
    return int21(regs);
}
