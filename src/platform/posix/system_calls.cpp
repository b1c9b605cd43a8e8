#include "platform/posix/system_calls.h"

long sys_call5(long number, long a, long b, long c, long d, long e) {
    long result = system_call(number, a, b, c, d, e);
    if (result < 0 && result > -4096) {
        errno = int(-result);
        return -1;
    }
    return result;
}

long read_whole_file(const char* path, unsigned char* buffer, unsigned long capacity) {
    int fd = sys_openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned long size = 0;
    while (size < capacity) {
        ssize_t n = sys_read(fd, buffer + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += (unsigned long)(n);
    }
    sys_close(fd);
    return long(size);
}
