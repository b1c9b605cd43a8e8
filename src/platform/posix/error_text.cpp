// The C library's own table, until the stub has its own and no C library.
#include "platform/posix/error_text.h"

#include <cstring>

const char* error_text(int error) {
    return std::strerror(error);
}
