// The DOS calls on paths and handles that the file pieces share.
#include "platform/dos/file_calls.h"

u16 dos_last_error = 0;

namespace {

// DOS's error codes that a file service can meet, in DOS's own words; a write that stops short
// (DOS's sign of a full disk) is told as code 39, the extended error of a full disk.
constexpr u8 disk_full = 39;
struct DosErrorText {
    u8 code;
    const char* text;
};
constexpr DosErrorText dos_error_texts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {8, "Insufficient memory"},
    {15, "Invalid drive"},
    {16, "Attempt to remove current directory"},
    {19, "Write protect error"},
    {21, "Drive not ready"},
    {29, "Write fault"},
    {30, "Read fault"},
    {31, "General failure"},
    {32, "Sharing violation"},
    {disk_full, "Insufficient disk space"},
    {80, "File exists"},
    {82, "Cannot make directory entry"},
};

} // namespace

const char* platform_last_error() {
    for (const DosErrorText& known : dos_error_texts)
        if (known.code == dos_last_error) return known.text;
    return "General failure";
}

bool dos_normal_path(const char* path, DosPath* out) {
    u32 length = 0;
    for (u32 i = 0; path[i] != 0; ++i) {
        if (path[i] == '\\' && length > 0 && out->text[length - 1] == '\\') continue;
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
