// The DOS calls on paths and handles that the file pieces share.
#include "platform/dos/file_calls.h"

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
        // With an offset below 16, 32 KiB stays inside one segment; 70,000 bytes go as 32,768,
        // 32,768 and 4,464.
        u32 piece = count - done < 0x8000 ? count - done : 0x8000;
        DosRegs regs = dos_regs(function);
        regs.ebx = u16(file);
        regs.ecx = piece;
        regs.edx = dos_far(bytes + done, &regs.ds);
        // A later failure reports the bytes already moved, so it looks like a short transfer.
        if (!int21(regs)) return done > 0 ? i32(done) : -1;
        u32 moved = regs.eax & 0xFFFF;
        done += moved;
        if (moved < piece) break;
    }
    return i32(done);
}

bool dos_close_handle(FileHandle file) {
    DosRegs regs = dos_regs(0x3E00);
    regs.ebx = u16(file);
    return int21(regs);
}
