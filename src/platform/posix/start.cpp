// The one piece that knows every other: it starts them in the order they depend on each other.
#include "platform/posix/start.h"

#include <clocale>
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
#include "platform/posix/replacements.h"
#include "platform/posix/video.h"

namespace {

void files_reset() {
    drives_reset();
    name_cache_reset();
    file_info_reset();
    file_io_reset();
    replacements_reset();
}

} // namespace

char** platform_start(int argc, char** argv) {
    signals_start();
    // Only the character set, for the screen's glyphs: the other categories are never used and
    // loading them costs a few hundred KiB of touched memory.
    std::setlocale(LC_CTYPE, "");
    terminal_choose();
    presenter_choose(is_terminal(screen_fd) ? PresenterKind::terminal : PresenterKind::headless);
    memory_reset();
    files_reset();
    // The mode settles what kind of terminal this is, and that where keys come from.
    display_reset(presenter_video_mode());
    keys_reset();

    // The run opens its own program file; Linux names the running executable here.
    static char self[] = "/proc/self/exe";
    static char* arguments[64];
    int count = argc < 63 ? argc : 63;
    arguments[0] = self;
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
