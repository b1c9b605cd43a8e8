#include "platform/posix/host_basics.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/format.h"
#include "platform/posix/system_calls.h"

// By the descriptor itself (AT_EMPTY_PATH) where the kernel lets the file's opener, or a
// privileged user, do that: no walk through /proc for every file. Elsewhere by its
// /proc/self/fd entry, from the first refusal on.
bool link_unnamed(int fd, int dir, const char* name) {
    static bool by_descriptor = true; // until the kernel refuses it once
    if (by_descriptor) {
        if (sys_linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
        by_descriptor = false;
    }
    char proc_path[64];
    format_text(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return sys_linkat(AT_FDCWD, proc_path, dir, name, AT_SYMLINK_FOLLOW) == 0;
}
