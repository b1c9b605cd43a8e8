#include "platform/posix/error_text.h"

#include <cerrno>

#include "platform/format.h"

namespace {

// EPERM (1) to ELOOP (40) in order, each ended by its NUL: one table, no pointers.
const char numbered_texts[] = "Operation not permitted\0"
                              "No such file or directory\0"
                              "No such process\0"
                              "Interrupted system call\0"
                              "Input/output error\0"
                              "No such device or address\0"
                              "Argument list too long\0"
                              "Exec format error\0"
                              "Bad file descriptor\0"
                              "No child processes\0"
                              "Resource temporarily unavailable\0"
                              "Cannot allocate memory\0"
                              "Permission denied\0"
                              "Bad address\0"
                              "Block device required\0"
                              "Device or resource busy\0"
                              "File exists\0"
                              "Invalid cross-device link\0"
                              "No such device\0"
                              "Not a directory\0"
                              "Is a directory\0"
                              "Invalid argument\0"
                              "Too many open files in system\0"
                              "Too many open files\0"
                              "Inappropriate ioctl for device\0"
                              "Text file busy\0"
                              "File too large\0"
                              "No space left on device\0"
                              "Illegal seek\0"
                              "Read-only file system\0"
                              "Too many links\0"
                              "Broken pipe\0"
                              "Numerical argument out of domain\0"
                              "Numerical result out of range\0"
                              "Resource deadlock avoided\0"
                              "File name too long\0"
                              "No locks available\0"
                              "Function not implemented\0"
                              "Directory not empty\0"
                              "Too many levels of symbolic links";
constexpr int numbered_last = 40;

struct OtherText {
    int error;
    const char* text;
};
// Beyond those, what writing files can meet.
const OtherText other_texts[] = {
    {EOVERFLOW, "Value too large for defined data type"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {EOPNOTSUPP, "Operation not supported"},
    {ETIMEDOUT, "Connection timed out"},
    {ESTALE, "Stale file handle"},
    {EDQUOT, "Disk quota exceeded"},
    {ENOMEDIUM, "No medium found"},
    {ECANCELED, "Operation canceled"},
};

} // namespace

const char* error_text(int error) {
    if (error >= 1 && error <= numbered_last) {
        const char* text = numbered_texts;
        for (int i = 1; i < error; ++i)
            while (*text++ != '\0') {
            }
        return text;
    }
    for (const OtherText& other : other_texts)
        if (other.error == error) return other.text;
    static char unknown[32];
    format_text(unknown, sizeof unknown, "Unknown error %d", error);
    return unknown;
}
