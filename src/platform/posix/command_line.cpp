// What the installer's options need of the host: lines on standard output and error, whether a
// user types the keys, and a host directory as the destination.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/format.h"
#include "platform/posix/drives.h"
#include "platform/posix/error_text.h"
#include "platform/posix/exit.h"
#include "platform/posix/keys.h"
#include "platform/posix/presenter.h"
#include "platform/posix/process.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"

const bool slash_options = false;

// The processor this stub was built for, from its own arch file.
const char* const platform_architecture = architecture_name;

void stream_line(u16 handle, const char* text) {
    char line[1024];
    u32 length = 0;
    for (; *text != '\0' && length + 4 < sizeof line; ++text) {
        u8 byte = u8(*text);
        if (byte < 0x20 || byte == 0x7F)
            line[length++] = '?';
        else if (byte < 0x80)
            line[length++] = char(byte);
        else
            length += cp437_to_utf8(byte, line + length);
    }
    line[length++] = '\n';
    fd_write_all(handle, line, length);
}

void stream_error(const char* text) {
    char line[512];
    format_text(line, sizeof line, "vantrel-sfx: %s", text);
    stream_line(2, line);
}

bool screen_unseen() {
    return presenter_kind() == PresenterKind::headless;
}

const char* platform_last_error() {
    return error_text(errno);
}

bool error_stream_apart() {
    return screen_unseen() || !is_terminal(STDERR_FILENO);
}

bool keys_from_terminal() {
    return is_terminal(STDIN_FILENO);
}

namespace {

// The destination as target_prepare was given it, and where in it the first level it made ends
// (0: it made none).
char prepared[PATH_MAX];
u32 first_made = 0;

} // namespace

void target_abandon() {
    // Deepest first; a level that holds anything by now stays.
    for (u32 i = text_length(prepared); first_made != 0 && i >= first_made; --i) {
        if (prepared[i] != '/' && prepared[i] != '\0') continue;
        char kept = prepared[i];
        prepared[i] = '\0';
        sys_unlinkat(AT_FDCWD, prepared, AT_REMOVEDIR);
        prepared[i] = kept;
    }
    first_made = 0;
}

void run_without_screen() {
    terminal_choice_undo(); // keys for a question only from a user at standard input
    presenter_choose(PresenterKind::headless);
    keys_reset();
}

const bool host_destinations = true;

namespace {

// "~", "$HOME" and "${HOME}" at the start of a path (alone or before a '/') from the home
// directory, as a shell expands them; false, with errno set, where that cannot be had.
bool expand_home(const char* path, char* out, u32 capacity) {
    u32 skip = 0;
    static const char* const forms[] = {"~", "$HOME", "${HOME}"};
    for (const char* form : forms) {
        u32 length = text_length(form);
        u32 same = 0;
        while (same < length && path[same] == form[same]) ++same;
        if (skip == 0 && same == length && (path[length] == '\0' || path[length] == '/'))
            skip = length;
    }
    const char* home = skip == 0 ? "" : environment_value("HOME");
    if (home == nullptr || (skip != 0 && home[0] != '/')) {
        errno = ENOENT;
        return false;
    }
    if (format_text(out, capacity, "%s%s", home, path + skip) + 1 >= capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

} // namespace

bool target_prepare(const char* path, char* dos_path, u32 capacity) {
    char host[PATH_MAX];
    if (path[0] == '\0' || capacity < 3 || !expand_home(path, host, sizeof host)) return false;
    u32 length = text_length(host);
    std::memcpy(prepared, host, length + 1);
    first_made = 0;
    // Each missing level in turn, as mkdir -p makes them; whatever fails shows in the end, with
    // the reason of the level that could not be made.
    int refused = 0;
    for (u32 i = 1; i <= length; ++i) {
        if (host[i] != '/' && host[i] != '\0') continue;
        char kept = host[i];
        host[i] = '\0';
        if (sys_mkdirat(AT_FDCWD, host, 0777) == 0) {
            if (first_made == 0) first_made = i;
        } else if (errno != EEXIST) {
            refused = errno;
        }
        host[i] = kept;
    }
    struct stat info;
    if (sys_fstatat(AT_FDCWD, host, &info, 0) != 0) {
        if (refused != 0) errno = refused;
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (!drive_map('Z', host)) return false;
    std::memcpy(dos_path, "Z:", 3);
    return true;
}
