// The one piece that knows every other: it starts them in the order they depend on each other.
#include "platform/posix/start.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/exit.h"
#include "platform/posix/file_info.h"
#include "platform/posix/file_io.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/keys.h"
#include "platform/posix/name_cache.h"
#include "platform/posix/presenter.h"
#include "platform/posix/process.h"
#include "platform/posix/program_run.h"
#include "platform/posix/replacements.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/video.h"

namespace {

void files_reset() {
    drives_reset();
    name_cache_reset();
    file_info_reset();
    file_io_reset();
    replacements_reset();
}

bool can_be_read(const char* path) {
    return path != nullptr && path[0] != '\0' && sys_faccessat(AT_FDCWD, path, R_OK) == 0;
}

// The program's own file, whose payload the run reads. Linux names the running executable in
// /proc; where /proc is missing, the auxiliary vector has the name the program was started by
// (as execve got it: relative to the directory it was started in, which the run has not left),
// which every kernel since 2.6.27 gives; else argv[0].
const char* own_path(const char* argv0) {
    if (can_be_read("/proc/self/exe")) return "/proc/self/exe";
    constexpr unsigned long aux_exec_name = 31; // AT_EXECFN, the same on every Linux
    const char* exec_name = reinterpret_cast<const char*>(process_aux_value(aux_exec_name));
    return can_be_read(exec_name) ? exec_name : argv0;
}

} // namespace

char** platform_start(int argc, char** argv) {
    // The environment follows the arguments and their null; programs started later get it.
    program_environment_set(argv + argc + 1);
    signals_start();
    terminal_choose();
    presenter_choose(is_terminal(screen_fd) ? PresenterKind::terminal : PresenterKind::headless);
    memory_reset();
    files_reset();
    // The mode settles what kind of terminal this is, and that where keys come from.
    display_reset(presenter_video_mode());
    keys_reset();

    // The run opens its own program file.
    static char* arguments[64];
    int count = argc < 63 ? argc : 63;
    arguments[0] = const_cast<char*>(own_path(argc > 0 ? argv[0] : nullptr));
    for (int i = 1; i < count; ++i) arguments[i] = argv[i];
    arguments[count < 1 ? 1 : count] = nullptr;
    return arguments;
}

void platform_reset_for_tests() {
    presenter_choose(PresenterKind::headless);
    memory_reset();
    files_reset();
    keys_reset();
    display_reset(3);
}

int platform_finish(int status) {
    signals_check();
    exit_unwind();
    return status;
}
