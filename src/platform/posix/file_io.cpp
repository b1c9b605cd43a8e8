#include "platform/posix/file_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/drives.h"
#include "platform/posix/exit.h"
#include "platform/posix/system_calls.h"

namespace {

// The program file is read forward in many small pieces (a record, a size, a stream's blocks)
// with short seeks between them: they come from one read-ahead block, and a seek that lands
// inside it costs no call. Other files are read directly.
FileHandle ahead_file = no_file;
u8 ahead[1 << 14];                 // every page of it is touched: it stays small
unsigned long long ahead_base = 0; // the file offset of ahead[0]
u32 ahead_at = 0;
u32 ahead_end = 0;

// One text file is read by lines at a time (the read-me); its bytes come a block at a time.
FileHandle line_file = no_file;
u8 line_buffer[4096];
u32 line_at = 0;
u32 line_end = 0;

// Puts the descriptor's own position where the reader stands and lets the block go.
void ahead_release() {
    if (ahead_file == no_file) return;
    sys_lseek(ahead_file, off_t(ahead_base + ahead_at), SEEK_SET);
    ahead_file = no_file;
}

FileHandle open_for_reading(const char* host_path) {
    return handle_of_descriptor(sys_openat(AT_FDCWD, host_path, O_RDONLY | O_CLOEXEC));
}

i32 read_direct(FileHandle file, u8* buffer, u32 count) {
    u32 total = 0;
    while (total < count) {
        signals_check();
        ssize_t n = sys_read(file, buffer + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return total > 0 ? i32(total) : -1;
        if (n == 0) break;
        total += u32(n);
    }
    return i32(total);
}

i32 read_ahead(u8* buffer, u32 count) {
    u32 total = 0;
    while (total < count) {
        if (ahead_at == ahead_end) {
            ahead_base += ahead_end;
            ahead_at = ahead_end = 0;
            if (count - total >= sizeof ahead) { // large reads skip the copy
                i32 n = read_direct(ahead_file, buffer + total, count - total);
                if (n < 0) return total > 0 ? i32(total) : -1;
                ahead_base += u32(n);
                return i32(total + u32(n));
            }
            i32 n = read_direct(ahead_file, ahead, sizeof ahead);
            if (n < 0) return total > 0 ? i32(total) : -1;
            if (n == 0) break;
            ahead_end = u32(n);
        }
        u32 take = std::min(ahead_end - ahead_at, count - total);
        std::memcpy(buffer + total, ahead + ahead_at, take);
        ahead_at += take;
        total += take;
    }
    return i32(total);
}

bool seek_ahead(unsigned long long offset) {
    if (offset >= ahead_base && offset <= ahead_base + ahead_end) {
        ahead_at = u32(offset - ahead_base);
        return true;
    }
    if (sys_lseek(ahead_file, off_t(offset), SEEK_SET) != off_t(offset)) return false;
    ahead_base = offset;
    ahead_at = ahead_end = 0;
    return true;
}

} // namespace

FileHandle handle_of_descriptor(int fd) {
    if (fd < 0) return no_file;
    if (fd > 0x7FFF) {
        sys_close(fd);
        return no_file;
    }
    return FileHandle(fd);
}

void file_io_reset() {
    ahead_file = no_file;
    line_file = no_file;
}

FileHandle file_open_program(const char* program_path) {
    FileHandle file = open_for_reading(program_path);
    if (file == no_file) return no_file;
    // The block moves to the new file; the old one is put where its reader stood, unless its
    // number is the new file's (it was closed behind our back).
    if (ahead_file != file) ahead_release();
    ahead_file = file;
    ahead_base = 0;
    ahead_at = ahead_end = 0;
    return file;
}

FileHandle file_open_read(const char* dos_path) {
    char host[PATH_MAX];
    LastLevel last;
    if (!host_path_of(dos_path, PathUse::existing, host, &last)) return no_file;
    // Without waiting: a FIFO under the name (the read-me's, say) would hold the open until a
    // writer came. Only a regular file is read; its reads never wait, whatever the flag says.
    int fd = open_beneath(last.drive, host, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    struct stat info;
    if (fd >= 0 && (sys_fstatat(fd, "", &info, AT_EMPTY_PATH) != 0 || !S_ISREG(info.st_mode))) {
        sys_close(fd);
        fd = -1;
    }
    return handle_of_descriptor(fd);
}

i32 file_read(FileHandle file, void* buffer, u32 count) {
    if (file != no_file && file == ahead_file) return read_ahead(static_cast<u8*>(buffer), count);
    return read_direct(file, static_cast<u8*>(buffer), count);
}

i32 file_read_byte(FileHandle file, u8* byte) {
    return file_read(file, byte, 1);
}

bool file_seek_start(FileHandle file, u32 offset) {
    if (file != no_file && file == ahead_file) return seek_ahead(offset);
    return sys_lseek(file, off_t(offset), SEEK_SET) == off_t(offset);
}

bool file_seek_forward(FileHandle file, u32 distance) {
    if (file != no_file && file == ahead_file) return seek_ahead(ahead_base + ahead_at + distance);
    return sys_lseek(file, off_t(distance), SEEK_CUR) >= 0;
}

bool file_position(FileHandle file, u32* offset) {
    unsigned long long at = 0;
    if (file != no_file && file == ahead_file) {
        at = ahead_base + ahead_at;
    } else {
        off_t now = sys_lseek(file, 0, SEEK_CUR);
        if (now < 0) return false;
        at = (unsigned long long)now;
    }
    if (at > 0xFFFFFFFFull) return false;
    *offset = u32(at);
    return true;
}

void file_close(FileHandle file) {
    if (file == no_file) return;
    if (file == line_file) line_file = no_file;
    if (file == ahead_file) ahead_file = no_file;
    sys_close(file);
}

i32 file_read_line(FileHandle file, char* buffer, u32 limit) {
    if (limit == 0) return 0;
    if (file != line_file) {
        line_file = file;
        line_at = line_end = 0;
    }
    u32 count = 0;
    while (count + 1 < limit) {
        if (line_at == line_end) {
            i32 got = file_read(file, line_buffer, sizeof line_buffer);
            if (got <= 0) break;
            line_at = 0;
            line_end = u32(got);
        }
        char ch = char(line_buffer[line_at++]);
        buffer[count++] = ch;
        if (ch == '\n') break;
    }
    buffer[count] = '\0';
    return i32(count);
}
