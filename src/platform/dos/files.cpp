// DOS file services through interrupt 21h.
#include "platform/dos/files.h"

#include "platform/dos/dos.h"
#include "platform/dos/exit.h"
#include "platform/dos_date.h"
#include "platform/platform.h"

namespace {

constexpr u16 attribute_read_only = 0x01;
constexpr u16 attribute_volume = 0x08;
constexpr u16 attribute_directory = 0x10;
constexpr u32 path_capacity = 160;

// A DOS path as DOS takes it: runs of backslashes separate like one ("C:\" joined with a name
// gives "C:\\NAME", which DOS refuses).
struct DosPath {
    char text[path_capacity];
};

bool normal_path(const char* path, DosPath* out) {
    u32 length = 0;
    for (u32 i = 0; path[i] != 0; ++i) {
        if (path[i] == '\\' && length > 0 && out->text[length - 1] == '\\') continue;
        if (length + 1 >= path_capacity) return false;
        out->text[length++] = path[i];
    }
    out->text[length] = 0;
    return true;
}

// Calls a path service with DS:DX at the path.
bool path_call(DosRegs& regs, const DosPath& path) {
    regs.edx = dos_far(path.text, &regs.ds);
    return int21(regs);
}

FileHandle open_path(const char* dos_path, u8 mode) {
    DosPath path;
    if (!normal_path(dos_path, &path)) return no_file;
    DosRegs regs = dos_regs(0x3D00 | mode);
    if (!path_call(regs, path)) return no_file;
    return FileHandle(regs.eax & 0xFFFF);
}

bool seek(FileHandle file, u8 origin, u32 offset, u32* result) {
    DosRegs regs = dos_regs(0x4200 | origin);
    regs.ebx = u16(file);
    regs.ecx = offset >> 16;
    regs.edx = offset & 0xFFFF;
    if (!int21(regs)) return false;
    if (result != nullptr) *result = (regs.edx & 0xFFFF) << 16 | (regs.eax & 0xFFFF);
    return true;
}

bool get_attributes(const DosPath& path, u16* attributes) {
    DosRegs regs = dos_regs(0x4300);
    if (!path_call(regs, path)) return false;
    *attributes = u16(regs.ecx);
    return true;
}

bool delete_path(const DosPath& path) {
    DosRegs regs = dos_regs(0x4100);
    return path_call(regs, path);
}

bool rename_path(const DosPath& from, const DosPath& to) {
    DosRegs regs = dos_regs(0x5600);
    regs.edi = dos_far(to.text, &regs.es);
    return path_call(regs, from);
}

// Reads (3Fh) or writes (40h) in pieces DOS can take from one segment:offset. Bytes moved, or
// -1 when the first piece fails; fewer than asked at the end of the file or on a full disk.
i32 transfer(u32 function, FileHandle file, const void* buffer, u32 count) {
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
        if (moved < piece) break;
    }
    return i32(done);
}

bool close_handle(FileHandle file) {
    DosRegs regs = dos_regs(0x3E00);
    regs.ebx = u16(file);
    return int21(regs);
}

// A file being written in place of a target: "VNEWnnnn.$$$" beside it until committed.
struct Replacement {
    FileHandle file;
    DosPath temporary;
    DosPath target;
};
constexpr int max_replacements = 4;
Replacement replacements[max_replacements];
u16 name_counter;

Replacement* replacement_of(FileHandle file) {
    for (Replacement& r : replacements)
        if (file > 0 && r.file == file) return &r;
    return nullptr;
}

// `path` with its last component replaced by PREFIXnnnn.$$$.
bool sibling_name(const DosPath& path, const char* prefix, u16 number, DosPath* out) {
    u32 directory_length = 0;
    for (u32 i = 0; path.text[i] != 0; ++i)
        if (path.text[i] == '\\' || path.text[i] == ':') directory_length = i + 1;
    if (directory_length + 13 >= path_capacity) return false;
    u32 length = 0;
    for (; length < directory_length; ++length) out->text[length] = path.text[length];
    for (u32 i = 0; prefix[i] != 0; ++i) out->text[length++] = prefix[i];
    const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out->text[length++] = digits[(number >> shift) & 15];
    for (const char* ext = ".$$$"; *ext != 0; ++ext) out->text[length++] = *ext;
    out->text[length] = 0;
    return true;
}

} // namespace

FileHandle file_open_program(const char* program_path) {
    return open_path(program_path, 0);
}

FileHandle file_open_read(const char* dos_path) {
    return open_path(dos_path, 0);
}

i32 file_read(FileHandle file, void* buffer, u32 count) {
    return transfer(0x3F00, file, buffer, count);
}

i32 file_read_byte(FileHandle file, u8* byte) {
    return file_read(file, byte, 1);
}

i32 file_read_line(FileHandle file, char* buffer, u32 limit) {
    if (limit <= 1) return 0;
    i32 got = file_read(file, buffer, limit - 1);
    if (got <= 0) {
        buffer[0] = 0;
        return 0;
    }
    i32 length = 0;
    while (length < got && buffer[length] != '\n') ++length;
    if (length < got) {
        ++length; // the line feed stays with its line
        // Give back what follows the line, so the next read starts there.
        seek(file, 1, u32(-(got - length)), nullptr);
    }
    buffer[length] = 0;
    return length;
}

bool file_seek_start(FileHandle file, u32 offset) {
    return seek(file, 0, offset, nullptr);
}

bool file_seek_forward(FileHandle file, u32 distance) {
    return distance <= 0x7FFFFFFF && seek(file, 1, distance, nullptr);
}

bool file_position(FileHandle file, u32* offset) {
    return seek(file, 1, 0, offset);
}

void file_close(FileHandle file) {
    close_handle(file);
}

bool file_get_attributes(const char* dos_path, u16* attributes) {
    DosPath path;
    return normal_path(dos_path, &path) && get_attributes(path, attributes);
}

bool file_set_attributes(const char* dos_path, u16 attributes) {
    DosPath path;
    if (!normal_path(dos_path, &path)) return false;
    DosRegs regs = dos_regs(0x4301);
    regs.ecx = attributes;
    return path_call(regs, path);
}

bool dir_create(const char* dos_path) {
    DosPath path;
    if (!normal_path(dos_path, &path)) return false;
    DosRegs regs = dos_regs(0x3900);
    return path_call(regs, path);
}

u32 disk_free(u8 drive) {
    DosRegs regs = dos_regs(0x3600);
    regs.edx = drive;
    int21(regs);
    u32 sectors_per_cluster = regs.eax & 0xFFFF;
    if (sectors_per_cluster == 0xFFFF) return 0;
    unsigned long long bytes =
        (unsigned long long)(sectors_per_cluster * (regs.ecx & 0xFFFF)) * (regs.ebx & 0xFFFF);
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
}

FileHandle file_open_update(const char* dos_path) {
    return open_path(dos_path, 2);
}

// DOS keeps whatever bits it is given, and a directory listing would then show a date that
// never was.
bool file_set_datetime(FileHandle file, u16 date, u16 time) {
    DosDateTime real = dos_date_time_clamped(date, time);
    DosRegs regs = dos_regs(0x5701);
    regs.ebx = u16(file);
    regs.ecx = real.time;
    regs.edx = real.date;
    return int21(regs);
}

void set_current_drive(u8 drive) {
    DosRegs regs = dos_regs(0x0E00);
    regs.edx = drive;
    int21(regs);
}

u8 current_drive() {
    DosRegs regs = dos_regs(0x1900);
    int21(regs);
    return u8(regs.eax);
}

bool change_directory(const char* dos_path) {
    DosPath path;
    if (!normal_path(dos_path, &path)) return false;
    DosRegs regs = dos_regs(0x3B00);
    return path_call(regs, path);
}

FileHandle file_create_replacement(const char* dos_target_path) {
    Replacement* slot = nullptr; // handle 0 is standard input, never a replacement
    for (Replacement& r : replacements)
        if (r.file == 0) slot = &r;
    if (slot == nullptr || !normal_path(dos_target_path, &slot->target)) return no_file;
    u16 attributes;
    if (get_attributes(slot->target, &attributes) &&
        (attributes & (attribute_read_only | attribute_volume | attribute_directory)) != 0)
        return no_file;
    // Create-new fails on a name that exists, so a leftover temporary file is never reused.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (!sibling_name(slot->target, "VNEW", name_counter++, &slot->temporary)) return no_file;
        DosRegs regs = dos_regs(0x5B00);
        if (path_call(regs, slot->temporary)) {
            slot->file = FileHandle(regs.eax & 0xFFFF);
            return slot->file;
        }
        if ((regs.eax & 0xFFFF) != 0x50) return no_file; // not "file exists"
    }
    return no_file;
}

i32 file_write(FileHandle file, const void* buffer, u32 count) {
    return transfer(0x4000, file, buffer, count);
}

// DOS cannot rename over a file: an existing target steps aside under a temporary name first,
// and comes back if the new file cannot take its place.
bool file_commit_replacement(FileHandle file) {
    Replacement* r = replacement_of(file);
    if (r == nullptr) return false;
    r->file = 0;
    bool closed = close_handle(file);
    u16 attributes;
    bool target_exists = get_attributes(r->target, &attributes);
    DosPath old_target;
    bool stepped_aside = false;
    if (closed && target_exists) {
        for (int attempt = 0; attempt < 64 && !stepped_aside; ++attempt) {
            if (!sibling_name(r->target, "VOLD", name_counter++, &old_target)) break;
            u16 ignored;
            if (!get_attributes(old_target, &ignored))
                stepped_aside = rename_path(r->target, old_target);
        }
    }
    if (closed && (!target_exists || stepped_aside) && rename_path(r->temporary, r->target)) {
        if (stepped_aside) delete_path(old_target);
        return true;
    }
    if (stepped_aside) rename_path(old_target, r->target);
    delete_path(r->temporary);
    return false;
}

void file_discard_replacement(FileHandle file) {
    Replacement* r = replacement_of(file);
    if (r == nullptr) return;
    r->file = 0;
    close_handle(file);
    delete_path(r->temporary);
}

namespace {

void discard_open_replacements() {
    for (Replacement& r : replacements)
        if (r.file != 0) file_discard_replacement(r.file);
}

} // namespace

void dos_files_start() {
    dos_at_early_end(discard_open_replacements);
}
