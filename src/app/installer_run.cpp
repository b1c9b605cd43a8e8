#include "app/installer_run.h"

#include "app/command_line.h"
#include "app/host_install.h"

#include "screen/screen.h"

InstallerRun installer;

namespace {

constexpr u8 escape_key = 27;
constexpr u8 attr_completion = 0x1F; // bright white on blue
constexpr u8 attr_failure = 0x4F;    // bright white on red

} // namespace

void show_completion(const InstallerRun* run) {
    set_blink(1);
    console_cursor(2);
    console_clear();
    console_goto(1, 3);
    if (run->aborted) {
        put_row(1, "The installation was aborted.", attr_completion);
    } else if (run->header_damaged) {
        put_row(1, "The installation file is damaged.", attr_failure);
    } else if (run->not_installed) {
        put_row(1, run->header.failure_text, attr_failure);
    } else {
        put_row(1, run->header.completion_text, attr_completion);
        // The closing text is an argument, never the format: its '%' signs stand as written.
        console_print("%s", run->header.closing_text);
        tell_links_left_out(true);
    }
}

int run_installer(int argc, char** argv) {
    CommandLine line;
    if (!parse_command_line(argc - 1, argv + 1, slash_options, &line)) return exit_not_installed;
    if (line.action == action_help) {
        show_usage();
        return exit_installed;
    }
    InstallerRun* run = &installer;
    bool found = argc >= 1 && payload_open(argv[0], &run->payload);
    if (line.action == action_version) return show_version(run, found);
    if (!found) {
        if (line.action == action_screen) return exit_installed;
        stream_error("this program carries no installation");
        return exit_not_installed;
    }
    run->aborted = false;
    run->not_installed = false;
    run->header_damaged = false;
    run->unattended = false;
    // A drive named by the environment that is not there must not send files elsewhere.
    if ((line.action == action_screen || line.action == action_target) && !drives_ready())
        return exit_not_installed;

    if (!payload_read_header(&run->payload, &run->header)) {
        run->header_damaged = true;
        run->not_installed = true;
        if (line.action != action_screen) {
            stream_line(2, "The installation file is damaged.");
            return exit_not_installed;
        }
        show_completion(run);
        return exit_not_installed;
    }
    if (line.action == action_list) return list_installation(run);
    if (line.action == action_check) return check_installation(run, line.quiet);
    if (line.action == action_target)
        return install_unattended(run, line.target, line.overwrite, line.quiet);
    console_cursor(0);
    screen_ptr = video_memory(video_base());
    for (u32 i = 0; i < intro_screen_size; ++i) screen_ptr[i] = run->header.intro_screen[i];

    u8 key = console_read_key();
    if (key == 0) {
        console_read_key(); // an extended key is taken whole: its scan code is not for the next
                            // reader
    } else if (key == escape_key) {
        run->aborted = true;
    }
    if (!run->aborted) run_installation(run);

    show_completion(run);
    if (run->aborted) return exit_aborted;
    return run->not_installed ? exit_not_installed : exit_installed;
}
