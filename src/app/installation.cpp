// The installation phase: the main screen, the destination dialogue, every file of the
// payload in order, the read-me, and the destination made current; the same files installed
// without the screen, and checked without being written.
#include "app/command_line.h"
#include "app/installer_run.h"
#include "decompress/extract.h"
#include "destination/destination.h"
#include "dialogs/dialogs.h"
#include "payload/dos_name.h"
#include "platform/format.h"
#include "platform/text.h"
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

// A name in the destination. The root ("C:\", as a destination read in full names it) takes no
// second backslash, so the path the overwrite question shows is the one DOS would.
void form_target_path(const char* destination, const char* name) {
    u32 length = text_length(destination);
    const char* pattern = length > 0 && destination[length - 1] == '\\' ? "%s%s" : "%s\\%s";
    format_text(target_path, sizeof target_path, pattern, destination, name);
}

// A message of the run: a box on the screen, and a line on standard error wherever the screen
// is not seen, so that a log says which file failed and why.
void tell(const char* text) {
    if (installer.unattended || screen_unseen()) stream_line(2, text);
    if (!installer.unattended) show_message(message_style, text);
}

void report(const char* format, const char* name) {
    char text[96];
    format_text(text, sizeof text, format, name);
    tell(text);
}

// What went well, told only by a run without the screen, and not when it is quiet.
void note(const char* format, const char* name, u32 size) {
    if (!installer.unattended || installer.quiet) return;
    char digits[14];
    char text[96];
    group_digits(size, digits);
    format_text(text, sizeof text, format, name, digits);
    stream_line(2, text);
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

bool room_for_files(const InstallerRun* run) {
    return disk_free_bytes(run->drive_letter) >= run->header.total_size;
}

// True when a destination was accepted, false when the user left with Escape. The typed path is
// read as DOS reads it (the current drive, that drive's current directory) and kept in full; a
// destination that is refused takes back the folders made for it.
bool choose_destination(InstallerRun* run) {
    char full[sizeof run->destination];
    for (;;) {
        if (ask_destination(run->header.default_dir, run->destination, &run->drive_letter) == 0)
            return false;
        // Nothing, or a digit or '.' first, is refused as it always was; a letter names a drive
        // only before ':', and the drive the path is on must be C: or later, which is asked
        // before anything touches it.
        CreatedLevels created{0, 0};
        bool valid = u8(run->destination[0]) >= 'A' &&
                     u8(destination_drive(run->destination)) >= 'C' &&
                     destination_full_path(run->destination, full, sizeof full) &&
                     make_path(full, &created) == 0;
        if (valid) {
            format_text(run->destination, sizeof run->destination, "%s", full);
            run->drive_letter = full[0];
        }
        const char* refusal = !valid                 ? "That drive and directory is invalid."
                              : !room_for_files(run) ? "That drive doesn't have enough free space."
                                                     : nullptr;
        if (refusal == nullptr) return true;
        remove_created_levels(full, created);
        tell(refusal);
    }
}

void set_stored_date(const EntryRecord& entry) {
    FileHandle file = file_open_update(target_path);
    if (file == no_file) return;
    file_set_datetime(file, entry.file_date, entry.file_time);
    file_close(file);
}

// The overwrite question of a run without the screen: a line on standard error, and a key.
bool ask_on_a_line(const char* name) {
    u16 attributes = 0;
    if (!file_get_attributes(target_path, &attributes)) return true;
    report("%s exists. Overwrite it [Yes/No/Always]?", name);
    for (;;) {
        u8 key = console_read_key();
        if (key == 0) {
            console_read_key(); // a key without a character: its scan code is no answer
            continue;
        }
        key &= 0xDF;
        if (key == 'N') return false;
        if (key == 'A') installer.header.overwrite_mode = overwrite_always;
        if (key == 'Y' || key == 'A') break;
    }
    file_set_attributes(target_path, 0);
    return true;
}

// One entry: listed, then written or passed over. False when the payload ended inside it.
bool install_entry(InstallerRun* run) {
    EntryRecord& entry = run->entry;
    form_target_path(run->destination, entry.name);
    for (char* c = target_path; *c != '\0'; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = char(*c + 32);
    Window* list = run->list_window;
    if (run->unattended) {
    } else if (entry.description[0] != '\0') {
        window_print(list, 0, i16(list->height - 1), colour_cyan, "%s %c %s", entry.name, ':',
                     entry.description);
    } else {
        window_print(list, 0, i16(list->height - 1), colour_cyan, "%s ", entry.name);
    }

    bool valid_name = plain_dos_name(entry.name);
    bool write =
        valid_name && (run->unattended && run->header.overwrite_mode == overwrite_ask
                           ? ask_on_a_line(entry.name)
                           : may_write_file(target_path, &run->header.overwrite_mode) == 1);
    // A file that cannot fit would fail only after the disk was filled; the header's total
    // passed at the prompt says nothing of one entry's claim.
    if (write && entry.uncompressed_size <= disk_free_bytes(run->drive_letter)) {
        i16 result = extract_file(&run->payload, target_path, entry.compressed_size,
                                  entry.uncompressed_size, entry.crc);
        display_refresh(true);
        if (result == extract_incomplete) return false;
        if (result == extract_ok) {
            set_stored_date(entry);
            note("%s ... %s bytes", entry.name, entry.uncompressed_size);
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
        } else if (write) {
            run->not_installed = true;
            report("%s could not be written.", entry.name);
        } else {
            note("%s exists and was kept.", entry.name, 0);
        }
        if (!file_seek_forward(run->payload.file, 4 + entry.compressed_size)) return false;
    }
    if (!run->unattended) window_scroll_up(list);
    run->done_before += entry.uncompressed_size;
    return true;
}

// Every entry in order. False when the payload ended early, which has been told.
bool install_files(InstallerRun* run) {
    run->done_before = 0;
    for (;;) {
        RecordRead read = payload_read_record(&run->payload, &run->entry);
        if (read == RecordRead::end) return true;
        if (read == RecordRead::incomplete || !install_entry(run)) {
            // Nothing after a cut-off record can be trusted: no stale record is used again.
            run->not_installed = true;
            tell("The installation file is incomplete.");
            return false;
        }
    }
}

} // namespace

void show_progress(u32 file_done) {
    InstallerRun* run = &installer;
    if (run->unattended) return;
    run->file_gauge->maximum = run->entry.uncompressed_size;
    run->file_gauge->value = file_done;
    run->total_gauge->maximum = run->header.total_size;
    run->total_gauge->value = run->done_before + file_done;
    gauges_draw_all(run->gauge_window);
    display_refresh(false);
}

void run_installation(InstallerRun* run) {
    draw_main_screen(run);
    if (!choose_destination(run)) {
        run->not_installed = true;
    } else {
        if (install_files(run)) {
            if (plain_relative_path(run->header.readme_name)) {
                form_target_path(run->destination, run->header.readme_name);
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

int check_installation(InstallerRun* run, bool quiet) {
    run->unattended = true;
    run->quiet = true;
    bool intact = true;
    char text[96];
    for (EntryRecord& entry = run->entry;;) {
        RecordRead read = payload_read_record(&run->payload, &entry);
        if (read == RecordRead::end) break;
        i16 result = read == RecordRead::entry
                         ? extract_file(&run->payload, nullptr, entry.compressed_size,
                                        entry.uncompressed_size, entry.crc)
                         : i16(extract_incomplete);
        if (result == extract_incomplete) {
            stream_line(2, "The installation file is incomplete.");
            return exit_not_installed;
        }
        // A name the installer would refuse fails the check as a damaged file does.
        const char* verdict = result != extract_ok          ? "%s is damaged."
                              : !plain_dos_name(entry.name) ? "%s is not a valid file name."
                                                            : nullptr;
        format_text(text, sizeof text, verdict != nullptr ? verdict : "%s ... ok", entry.name);
        if (verdict != nullptr) intact = false;
        if (verdict != nullptr || !quiet) stream_line(verdict != nullptr ? 2 : 1, text);
    }
    return intact ? exit_installed : exit_not_installed;
}

int install_unattended(InstallerRun* run, const char* directory, i16 overwrite, bool quiet) {
    run->unattended = true;
    run->quiet = quiet;
    u16* mode = &run->header.overwrite_mode;
    // Asked on a line where a user is there to answer; otherwise a file that exists stays
    // unless the command line says.
    if (*mode > overwrite_ask) *mode = overwrite_ask; // a mode it does not know: the default
    if (overwrite >= 0)
        *mode = u16(overwrite);
    else if (*mode != overwrite_always && (*mode != overwrite_ask || !keys_from_terminal()))
        *mode = overwrite_never;
    const char* dir = run->destination;
    bool ready = target_prepare(directory, run->destination, sizeof run->destination);
    char letter = ready && dir[1] == ':' ? dir[0] : char('A' + current_drive());
    run->drive_letter = letter >= 'a' ? char(letter - 32) : letter;
    // The rules of the destination prompt: a drive from C: on, every level a directory.
    if (!ready || u8(run->drive_letter) < 'C' || make_path(dir) != 0) {
        report("That drive and directory is invalid: %s", directory);
        return exit_not_installed;
    }
    if (!room_for_files(run)) {
        tell("That drive doesn't have enough free space.");
        return exit_not_installed;
    }
    install_files(run);
    if (run->not_installed) {
        stream_line_trimmed(2, run->header.failure_text);
        return exit_not_installed;
    }
    if (!quiet) stream_line_trimmed(2, run->header.completion_text);
    return exit_installed;
}
