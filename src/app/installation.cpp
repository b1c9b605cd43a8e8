#include "app/installation.h"

#include "app/author_steps.h"
#include "app/entry_install.h"
#include "app/entry_place.h"
#include "app/host_install.h"
#include "app/installer_run.h"
#include "app/payload_table.h"
#include "app/run_destination.h"
#include "app/run_messages.h"
#include "dialogs/dialogs.h"
#include "payload/dos_name.h"
#include "screen/gauge.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "viewer/file_browser.h"

namespace {

void draw_main_screen(InstallerRun* run) {
    set_blink(0);
    fill_rows(0, 25, 0xB1, 0x07);
    put_row(0, run->header.title_text, attr_bar);
    put_row(24, status_text, attr_bar);
    run->list_window = window_create(-1, 5, 70, 8, " The installed files ", 1);
    run->gauge_window = window_create(-1, 16, 70, 2, nullptr, 1);
    run->file_gauge = gauge_add(run->gauge_window, 2, 1, 30, 0);
    run->total_gauge = gauge_add(run->gauge_window, 37, 1, 30, 0);
    window_open(run->list_window);
    window_open(run->gauge_window);
    window_print(run->gauge_window, 2, 0, colour_cyan, "%s", "Current file");
    window_print(run->gauge_window, 37, 0, colour_cyan, "%s", "Total");
}

// True when a destination was accepted, false when the user left with Escape. The typed path is
// read as DOS reads it (the current drive, that drive's current directory) and kept in full; a
// host path, where the payload offers one here, as the host reads it.
bool choose_destination(InstallerRun* run) {
    const char* offered = host_offered();
    char typed[sizeof run->destination];
    for (;;) {
        if (offered != nullptr) {
            if (ask_host_destination(offered, typed) == 0) return false;
            const char* reason = nullptr;
            const char* refusal = accept_given_destination(run, typed, &reason);
            if (refusal == nullptr) return true;
            tell(run, refusal, reason);
            continue;
        }
        if (ask_destination(run->header.default_dir, run->destination, &run->drive_letter) == 0)
            return false;
        const char* reason = nullptr;
        const char* refusal = accept_destination(run, &reason);
        if (refusal == nullptr) return true;
        tell(run, refusal, reason);
    }
}

} // namespace

void run_installation(InstallerRun* run) {
    measure_payload(run);
    draw_main_screen(run);
    // A table that cannot be used was found before the intro: nothing is asked nor made for it.
    if (const char* problem = payload_table_problem()) {
        run->not_installed = true;
        tell(run, problem);
    } else if (!accept_licence_on_screen()) {
        run->aborted = true; // as at the intro: nothing asked further, nothing written
    } else if (!choose_destination(run)) {
        run->not_installed = true;
    } else {
        if (install_files(run)) {
            if (plain_relative_path(run->header.readme_name)) {
                const char* host = linux_readme();
                form_target_path(run, host != nullptr ? host : run->header.readme_name);
                input_end_leaves("the input ended in the read-me, after every file was installed");
                browse_file(run->place.target_path);
            }
            set_current_drive(u8(run->drive_letter - 'A'));
            change_directory(run->destination);
        }
    }
    // Not closed: the completion screen clears the whole screen next.
    window_free(run->list_window);
    window_free(run->gauge_window);
}
