#include "app/installer_run.h"

#include "app/author_steps.h"
#include "app/command_line.h"
#include "app/host_install.h"
#include "app/installation.h"
#include "app/payload_table.h"
#include "app/unattended.h"
#include "payload/linux_names.h"

#include "screen/screen.h"

InstallerRun installer;
bool whole_file_checked = true;

namespace {

constexpr u8 escape_key = 27;
constexpr u8 attr_completion = 0x1F; // bright white on blue
constexpr u8 attr_failure = 0x4F;    // bright white on red

bool file_end_sound(FileEnd end) {
    return end == FileEnd::good || end == FileEnd::unchecked;
}

// The end of a run whose file cannot be trusted, its header included: one message on standard
// error and, in the screen run, on the completion screen. A file that passed its check (or had
// none) and still has no header is damaged.
int refuse_file(InstallerRun* run, u8 action, FileEnd end) {
    run->file_problem = end == FileEnd::incomplete ? "The installation file is incomplete."
                                                   : "The installation file is damaged.";
    run->not_installed = true;
    stream_line(2, run->file_problem);
    if (action == action_screen) show_completion(run);
    return exit_not_installed;
}

} // namespace

void show_completion(const InstallerRun* run) {
    set_blink(1);
    console_cursor(2);
    console_clear();
    console_goto(1, 3);
    if (run->aborted) {
        put_row(1, "The installation was aborted.", attr_completion);
    } else if (run->file_problem != nullptr) {
        put_row(1, run->file_problem, attr_failure);
    } else if (run->not_installed) {
        put_row(1, run->header.failure_text, attr_failure);
    } else {
        put_row(1, run->header.completion_text, attr_completion);
        // The closing text is an argument, never the format: its '%' signs stand as written.
        console_print("%s", run->header.closing_text);
        // Below it, where the 8.3 names were installed, the links they leave out: the text of
        // the Linux names' section, as the packing tool wrote it, up to its NUL (the table's
        // block has one behind its last byte, so a text without it stays inside).
        const u8* links = nullptr;
        u32 length = 0;
        if (!linux_names_active() && payload_section(linux_names_section, &links, &length))
            console_print("%s", reinterpret_cast<const char*>(links));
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
    // A program that cannot find its own payload says so, in every kind of run: a silent end
    // with status 0 would report an installation that never happened.
    if (!found) {
        stream_error("this program carries no installation");
        return exit_not_installed;
    }
    run->aborted = false;
    run->not_installed = false;
    run->file_problem = nullptr;
    run->unattended = false;
    run->licence_accepted = line.accept;
    run->no_run = line.no_run;
    // A drive named by the environment that is not there must not send files elsewhere.
    bool installs =
        line.action == action_screen || line.action == action_target || line.action == action_yes;
    if (installs && !drives_ready()) return exit_not_installed;

    // The whole file is read and checked before anything is written: by the screen run while
    // its intro picture is shown (the user looks at it meanwhile), by the others first. A file
    // cut short or damaged ends with its one message, whatever it would have done.
    const bool checked = whole_file_checked && line.action != action_list;
    FileEnd end = FileEnd::unchecked;
    if (checked && line.action != action_screen) end = payload_check_file(&run->payload);
    if (!file_end_sound(end) || !payload_read_header(&run->payload, &run->header)) {
        // A header cut short is no header either: the screen run, not checked yet, has the
        // check say how the file ends.
        if (checked && line.action == action_screen) end = payload_check_file(&run->payload);
        return refuse_file(run, line.action, end);
    }
    // The folder table and its sections are known from here on, before anything is shown.
    payload_table_load(run);
    if (line.action == action_list) return list_installation(run);
    if (line.action == action_info) return show_info(run);
    if (line.action == action_check) return check_installation(run, line.quiet);
    if (line.action == action_target)
        return install_unattended(run, line.target, line.overwrite, line.quiet);
    if (line.action == action_yes)
        return install_unattended(run, nullptr, line.overwrite, line.quiet);
    console_cursor(0);
    screen_ptr = video_memory(video_base());
    for (u32 i = 0; i < intro_screen_size; ++i) screen_ptr[i] = run->header.intro_screen[i];
    if (checked) {
        display_refresh(true);
        end = payload_check_file(&run->payload);
        if (!file_end_sound(end)) return refuse_file(run, line.action, end);
    }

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
    // Only after an installation that wrote everything, the program it brought among its files.
    return run->not_installed ? exit_not_installed : run_after_on_screen(run);
}
