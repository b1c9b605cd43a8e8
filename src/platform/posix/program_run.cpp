#include "platform/posix/program_run.h"

#include <fcntl.h>

#include <cerrno>
#include <linux/limits.h>
#include <sys/wait.h>

#include "platform/platform.h"
#include "platform/posix/drives.h"
#include "platform/posix/exit.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"

namespace {

char* no_environment[] = {nullptr};
char** environment = no_environment;

constexpr u32 max_words = 64;
constexpr u32 word_bytes = 512;

} // namespace

void program_environment_set(char** given) {
    environment = given != nullptr ? given : no_environment;
}

i16 program_run(const char* dos_path, const char* arguments) {
    // The words first: a program whose arguments cannot be split is not started at all.
    static char words[word_bytes];
    static char* argv[max_words + 2];
    i32 count = split_arguments(arguments, words, sizeof words);
    if (count < 0 || u32(count) > max_words) return -1;
    char host[PATH_MAX];
    char directory[PATH_MAX];
    LastLevel last;
    if (!host_path_of(dos_path, PathUse::existing, host, &last) || !last.exists) return -1;
    // The program and the directory it runs in are opened beneath the drive, as every file the
    // run writes is: a link that leads out is not followed.
    const int program = open_beneath(last.drive, host, O_PATH);
    char letter = char('A' + current_drive());
    const char* current = drive_current_directory(letter);
    const char* root = drive_root_of(current_drive());
    int place = -1;
    if (root != nullptr) {
        u32 length = text_length(root);
        u32 at = 0;
        for (; at < length && at + 1 < sizeof directory; ++at) directory[at] = root[at];
        if (current[0] != '\0' && at + 1 < sizeof directory) directory[at++] = '/';
        for (const char* c = current; *c != '\0' && at + 1 < sizeof directory; ++c)
            directory[at++] = *c;
        directory[at] = '\0';
        place = open_beneath(current_drive(), directory, O_PATH | O_DIRECTORY);
    }
    if (program < 0 || place < 0) {
        if (program >= 0) sys_close(program);
        if (place >= 0) sys_close(place);
        return -1;
    }
    argv[0] = host;
    char* word = words;
    for (i32 i = 0; i < count; ++i) {
        argv[i + 1] = word;
        word += text_length(word) + 1;
    }
    argv[count + 1] = nullptr;

    exit_lend_terminal();
    int child = sys_fork();
    if (child == 0) {
        // The descriptors were opened close-on-exec; a script's interpreter reads the program
        // through a copy that stays open.
        int kept = sys_dup(program);
        if (sys_fchdir(place) == 0 && kept >= 0)
            sys_execveat(kept, "", argv, environment, AT_EMPTY_PATH);
        sys_exit(127);
    }
    int status = 0;
    int waited = -1;
    while (child > 0 && (waited = sys_wait4(child, &status, 0)) < 0 && errno == EINTR) {
    }
    sys_close(program);
    sys_close(place);
    exit_take_terminal_back();
    if (child < 0 || waited < 0) return -1;
    if (WIFSIGNALED(status)) return i16(128 + WTERMSIG(status));
    // A child that could not take the program's place ends with 127, as a shell's would.
    return i16(WEXITSTATUS(status));
}
