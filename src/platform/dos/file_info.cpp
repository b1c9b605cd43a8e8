// What DOS knows about paths and drives: attributes, directories, free space, a file's date, the
// current drive and directory.
#include "platform/dos/file_calls.h"
#include "platform/dos_date.h"
#include "platform/platform.h"

// Queries and changes what DOS holds on paths, drives and open files. A path is first normalised
// into a local DosPath, and one that does not fit fails before any DOS call. Drive numbers do not
// all count from the same start.
bool file_get_attributes(const char* dos_path, u16* attributes) {
    DosPath path;
    return dos_normal_path(dos_path, &path) && dos_get_attributes(path, attributes);
}

bool file_set_attributes(const char* dos_path, u16 attributes) {
    DosPath path;
    if (!dos_normal_path(dos_path, &path)) return false;
    DosRegs regs = dos_regs(0x4301);
    regs.ecx = attributes;
    return dos_path_call(regs, path);
}

bool dir_create(const char* dos_path) {
    DosPath path;
    if (!dos_normal_path(dos_path, &path)) return false;
    DosRegs regs = dos_regs(0x3900);
    return dos_path_call(regs, path);
}

bool dir_remove(const char* dos_path) {
    DosPath path;
    if (!dos_normal_path(dos_path, &path)) return false;
    DosRegs regs = dos_regs(0x3A00);
    return dos_path_call(regs, path);
}

// Drive 0 is the current one, 1 is A:.
u32 disk_free(u8 drive) {
    DosRegs regs = dos_regs(0x3600);
    regs.edx = drive;
    int21(regs);
    u32 sectors_per_cluster = regs.eax & 0xFFFF;
    // AX reports an invalid drive this way, so the carry result above is ignored.
    if (sectors_per_cluster == 0xFFFF) return 0;
    // Sectors times bytes per sector fits 32 bits, but times free clusters may not: 8 x 512 x
    // 1,000 gives 4,096,000.
    unsigned long long bytes =
        (unsigned long long)(sectors_per_cluster * (regs.ecx & 0xFFFF)) * (regs.ebx & 0xFFFF);
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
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

// Here 0 is A:, one less than disk_free takes for the same drive.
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
    if (!dos_normal_path(dos_path, &path)) return false;
    DosRegs regs = dos_regs(0x3B00);
    return dos_path_call(regs, path);
}

bool current_directory(u8 drive, char* dos_path, u32 capacity) {
    char path[64]; // what DOS fills: at most 63 characters and the NUL
    DosRegs regs = dos_regs(0x4700);
    regs.edx = drive;
    regs.esi = dos_far(path, &regs.ds);
    if (!int21(regs)) return false;
    // The root gives an empty string, since DOS leaves out the drive and the leading backslash.
    u32 length = 0;
    while (length < sizeof path - 1 && path[length] != '\0') ++length;
    // The NUL needs room too; on failure the caller's buffer stays untouched.
    if (length >= capacity) return false;
    for (u32 i = 0; i < length; ++i) dos_path[i] = path[i];
    dos_path[length] = '\0';
    return true;
}
