// The DOS calls on paths and handles that the file pieces share (interrupt 21h).
#pragma once

#include "platform/dos/dos.h"
#include "platform/platform.h"

constexpr u16 attribute_read_only = 0x01;
constexpr u16 attribute_volume = 0x08;
constexpr u16 attribute_directory = 0x10;
constexpr u32 path_capacity = 160;

// A DOS path as DOS takes it: runs of backslashes separate like one ("C:\" joined with a name
// gives "C:\\NAME", which DOS refuses).
struct DosPath {
    char text[path_capacity];
};

// Copies `path` with runs of backslashes made one; false when it does not fit.
bool dos_normal_path(const char* path, DosPath* out);
// Calls a path service with DS:DX at the path.
bool dos_path_call(DosRegs& regs, const DosPath& path);
// Opens by path with an access mode: 0 read, 2 read and write.
FileHandle dos_open_path(const char* dos_path, u8 mode);
// Moves the position from the start (0), the current position (1) or the end (2); the new
// position into `result` unless null.
bool dos_seek(FileHandle file, u8 origin, u32 offset, u32* result);
bool dos_get_attributes(const DosPath& path, u16* attributes);
bool dos_delete_path(const DosPath& path);
bool dos_rename_path(const DosPath& from, const DosPath& to);
// Reads (3Fh) or writes (40h) in pieces DOS can take from one segment:offset. Bytes moved, or
// -1 when the first piece fails; fewer than asked at the end of the file or on a full disk.
i32 dos_transfer(u32 function, FileHandle file, const void* buffer, u32 count);
bool dos_close_handle(FileHandle file);
