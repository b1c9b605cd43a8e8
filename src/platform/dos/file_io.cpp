// Files opened, read and closed through DOS: the payload, the read-me, a written file reopened
// for its date.
#include "platform/dos/file_calls.h"
#include "platform/platform.h"

FileHandle file_open_program(const char* program_path) {
    return dos_open_path(program_path, 0);
}

FileHandle file_open_read(const char* dos_path) {
    return dos_open_path(dos_path, 0);
}

i32 file_read(FileHandle file, void* buffer, u32 count) {
    return dos_transfer(0x3F00, file, buffer, count);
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
        dos_seek(file, 1, u32(-(got - length)), nullptr);
    }
    buffer[length] = 0;
    return length;
}

bool file_seek_start(FileHandle file, u32 offset) {
    return dos_seek(file, 0, offset, nullptr);
}

bool file_seek_forward(FileHandle file, u32 distance) {
    return distance <= 0x7FFFFFFF && dos_seek(file, 1, distance, nullptr);
}

bool file_position(FileHandle file, u32* offset) {
    return dos_seek(file, 1, 0, offset);
}

void file_close(FileHandle file) {
    dos_close_handle(file);
}

FileHandle file_open_update(const char* dos_path) {
    return dos_open_path(dos_path, 2);
}
