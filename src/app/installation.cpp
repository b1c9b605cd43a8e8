// The installation phase: the main screen, the destination dialogue, every file of the
// payload in order, the read-me, and the destination made current.
#include "app/installer_run.h"
#include "decompress/extract.h"
#include "destination/destination.h"
#include "dialogs/dialogs.h"
#include "payload/dos_name.h"
#include "platform/format.h"
#include "screen/gauge.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "viewer/file_browser.h"

namespace {

constexpr u8 attr_bar = 0x70;
constexpr u8 message_style = 0;
constexpr i16 colour_cyan = 11;

// The destination (127), a backslash, the longest name joined to it (79) and the NUL.
char target_path[208];

void report(const char* format, const char* name) {
    char text[96];
    format_text(text, sizeof text, format, name);
    show_message(message_style, text);
}

void draw_main_screen(InstallerRun* run) {
    set_blink(0);
    fill_rows(0, 25, 0xB1, 0x07);
    put_row(0, run->header.title_text, attr_bar);
    put_row(24, "Vantrel v1.00", attr_bar);
    run->list_window = window_create(-1, 5, 70, 8, " The installed files ", 1);
    run->gauge_window = window_create(-1, 16, 70, 2, nullptr, 1);
    run->file_gauge = gauge_add(run->gauge_window, 2, 1, 30, 0);
    run->total_gauge = gauge_add(run->gauge_window, 37, 1, 30, 0);
    window_open(run->list_window);
    window_open(run->gauge_window);
    window_print(run->gauge_window, 2, 0, colour_cyan, "%s", "Current file");
    window_print(run->gauge_window, 37, 0, colour_cyan, "%s", "Total");
}

// True when a destination was accepted, false when the user left with Escape.
bool choose_destination(InstallerRun* run) {
    for (;;) {
        if (ask_destination(run->header.default_dir, run->destination, &run->drive_letter) == 0)
            return false;
        if (u8(run->drive_letter) < 'C' || make_path(run->destination) == -1) {
            show_message(message_style, "That drive and directory is invalid.");
        } else if (disk_free_bytes(run->drive_letter) < run->header.total_size) {
            show_message(message_style, "That drive doesn't have enough free space.");
        } else {
            return true;
        }
    }
}

void set_stored_date(const EntryRecord& entry) {
    FileHandle file = file_open_update(target_path);
    if (file == no_file) return;
    file_set_datetime(file, entry.file_date, entry.file_time);
    file_close(file);
}

// One entry: listed, then written or passed over. False when the payload ended inside it.
bool install_entry(InstallerRun* run) {
    EntryRecord& entry = run->entry;
    format_text(target_path, sizeof target_path, "%s\\%s", run->destination, entry.name);
    for (char* c = target_path; *c != '\0'; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = char(*c + 32);
    Window* list = run->list_window;
    if (entry.description[0] != '\0')
        window_print(list, 0, i16(list->height - 1), colour_cyan, "%s %c %s", entry.name, ':',
                     entry.description);
    else
        window_print(list, 0, i16(list->height - 1), colour_cyan, "%s ", entry.name);

    bool valid_name = plain_dos_name(entry.name);
    if (valid_name && may_write_file(target_path, &run->header.overwrite_mode) == 1) {
        i16 result = extract_file(&run->payload, target_path, entry.compressed_size,
                                  entry.uncompressed_size, entry.crc);
        display_refresh(true);
        if (result == extract_incomplete) return false;
        if (result == extract_ok) {
            set_stored_date(entry);
        } else {
            run->not_installed = true;
            report(result == extract_not_written ? "%s could not be written."
                                                 : "%s is damaged and was not installed.",
                   entry.name);
        }
    } else {
        if (!valid_name) {
            run->not_installed = true;
            report("%s is not a valid file name and was not installed.", entry.name);
        }
        if (!file_seek_forward(run->payload.file, 4 + entry.compressed_size)) return false;
    }
    window_scroll_up(list);
    run->done_before += entry.uncompressed_size;
    return true;
}

} // namespace

void show_progress(u32 file_done) {
    InstallerRun* run = &installer;
    run->file_gauge->maximum = run->entry.uncompressed_size;
    run->file_gauge->value = file_done;
    run->total_gauge->maximum = run->header.total_size;
    run->total_gauge->value = run->done_before + file_done;
    gauges_draw_all(run->gauge_window);
    display_refresh(false);
}

void run_installation(InstallerRun* run) {
    draw_main_screen(run);
    run->done_before = 0;
    if (!choose_destination(run)) {
        run->not_installed = true;
    } else {
        bool complete = true;
        for (;;) {
            RecordRead read = payload_read_record(&run->payload, &run->entry);
            if (read == RecordRead::end) break;
            if (read == RecordRead::incomplete || !install_entry(run)) {
                complete = false;
                break;
            }
        }
        if (!complete) {
            // Nothing after a cut-off record can be trusted: no stale record is used again.
            run->not_installed = true;
            show_message(message_style, "The installation file is incomplete.");
        } else {
            if (plain_relative_path(run->header.readme_name)) {
                format_text(target_path, sizeof target_path, "%s\\%s", run->destination,
                            run->header.readme_name);
                browse_file(target_path);
            }
            set_current_drive(u8(run->drive_letter - 'A'));
            change_directory(run->destination);
        }
    }
    // Not closed: the completion screen clears the whole screen next.
    window_free(run->list_window);
    window_free(run->gauge_window);
}
