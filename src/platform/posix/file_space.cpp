#include "platform/posix/host_basics.h"

#include <fcntl.h>

#include "platform/posix/system_calls.h"

// For a file of 1 MiB or more the file system then maps the space in one call instead of page
// by page as the writes come (a twentieth of a large file's unpacking on ext4); below that, the
// call costs more than it saves (some 11 us, a third of a small file's installation). At most
// 64 MiB, so that a damaged record's size sets aside no more than that until its stream fails.
// The file's size still grows with its bytes; where the file system cannot, or has no room,
// the writes go on as they would.
void reserve_file_space(int fd, unsigned long long size) {
    constexpr unsigned long long most = 64u << 20;
    if (size < (1u << 20)) return;
    sys_fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size < most ? size : most));
}
