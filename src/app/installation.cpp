// The installation phase: the main screen, the destination dialogue, every file of the
// payload in order, the read-me, and the destination made current; the same files installed
// without the screen, and checked without being written.
#include "app/author_steps.h"
#include "app/command_line.h"
#include "app/host_install.h"
#include "app/installer_run.h"
#include "app/payload_table.h"
#include "decompress/extract.h"
#include "destination/destination.h"
#include "dialogs/dialogs.h"
#include "payload/dos_name.h"
#include "payload/folder_table.h"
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

// The destination (127), a backslash, the longest relative path joined to it (a folder of 111,
// a backslash and a name of 12; or the read-me's 79) and the NUL, so nothing is ever cut.
char target_path[256];

// The index of the current record behind the folder table (which the run loaded after the
// header); a flat payload has none, and its records keep their names alone.
u16 record_index = 0;
// The current entry's path relative to the destination: its folder, a backslash and its name.
char relative_path[folder_path_limit + 1 + 13];
// Its Linux name as the screen and the messages show it, where those are installed.
const char* entry_shown = relative_path;

// The path the screen and the messages show for the current entry.
const char* shown_path() {
    return linux_names_active() ? entry_shown : relative_path;
}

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
    char text[160];
    format_text(text, sizeof text, format, name);
    tell(text);
}

// What went well, told only by a run without the screen, and not when it is quiet.
void note(const char* format, const char* name, u32 size) {
    if (!installer.unattended || installer.quiet) return;
    char digits[14];
    char text[160];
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

// The drive's free space is asked once and then counted down by what each file claims: asking
// for every file of thousands costs a call each. Whenever a file comes near what the count
// leaves, the drive is asked again, so a refusal always rests on a fresh answer. A file that
// passes on the count and still does not fit fails at its write, which leaves nothing either.
constexpr u32 claim_unit = 32768;     // the largest cluster of a DOS disk
constexpr u32 near_limit = 16u << 20; // what the count may be out by before it is trusted
u32 free_counted = 0;                 // what the last answer less the claims since leaves
bool free_count_known = false;

// What a file of `size` bytes takes of the drive at most: whole clusters.
u32 claim_of(u32 size) {
    u32 units = size / claim_unit + (size % claim_unit != 0 ? 1 : 0);
    return units >= 0xFFFFFFFFu / claim_unit ? 0xFFFFFFFFu : units * claim_unit;
}

bool room_for_entry(const InstallerRun* run, u32 size) {
    u32 claim = claim_of(size);
    bool trusted = free_count_known && free_counted >= claim && free_counted - claim >= near_limit;
    if (!trusted) {
        free_counted = disk_free_bytes(run->drive_letter);
        free_count_known = true;
        if (size > free_counted) return false;
    }
    free_counted = claim < free_counted ? free_counted - claim : 0;
    return true;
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
// `host_path` is the file's Linux name where it is installed by one.
bool ask_on_a_line(const char* name, const char* host_path = nullptr) {
    u16 attributes = 0;
    if (host_path != nullptr) {
        HostEntry there = linux_host_entry(host_path);
        if (there != host_file) return there == host_absent;
    } else if (!file_get_attributes(target_path, &attributes)) {
        return true;
    }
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
    if (host_path == nullptr) file_set_attributes(target_path, 0);
    return true;
}

bool folder_stands(const char* path) {
    u16 attributes = 0;
    return file_get_attributes(path, &attributes) && (attributes & 0x10) != 0;
}

void lower_target_path() {
    for (char* c = target_path; *c != '\0'; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = char(*c + 32);
}

// The entry's folder, its relative path and its target path in the destination, in lower case.
void locate_entry(const InstallerRun* run) {
    const EntryRecord& entry = run->entry;
    const FolderTable* folders = payload_table();
    const char* folder =
        folders != nullptr ? folder_table_record_folder(*folders, record_index) : "";
    format_text(relative_path, sizeof relative_path, folder[0] != '\0' ? "%s\\%s" : "%s%s", folder,
                entry.name);
    form_target_path(run->destination, relative_path);
    lower_target_path();
    if (linux_names_active()) entry_shown = linux_file_shown(record_index);
}

// The entry's line in the list: a path that does not fit beside its description keeps its end,
// where the file's name is.
void list_entry(const InstallerRun* run) {
    const EntryRecord& entry = run->entry;
    Window* list = run->list_window;
    // Room for " : " and the description beside the path, whether or not there is one.
    u32 room = u32(list->width) - 3 - text_length(entry.description);
    const char* shown = shown_path();
    const char* cut = "";
    u32 length = text_length(shown);
    if (length > room) {
        cut = "...";
        shown += length - (room - 3);
    }
    const char* format = entry.description[0] != '\0' ? "%s%s %c %s" : "%s%s ";
    window_print(list, 0, i16(list->height - 1), colour_cyan, format, cut, shown, ':',
                 entry.description);
}

// One entry: listed, then written or passed over. False when the payload ended inside it.
bool install_entry(InstallerRun* run) {
    EntryRecord& entry = run->entry;
    locate_entry(run);
    const char* path = shown_path();
    Window* list = run->list_window;
    if (!run->unattended) list_entry(run);
    if (linux_names_active()) return install_host_entry(run, record_index, relative_path);

    bool valid_name = plain_dos_name(entry.name);
    bool write =
        valid_name && (run->unattended && run->header.overwrite_mode == overwrite_ask
                           ? ask_on_a_line(path)
                           : may_write_file(target_path, &run->header.overwrite_mode) == 1);
    // A file that cannot fit would fail only after the disk was filled; the header's total
    // passed at the prompt says nothing of one entry's claim.
    if (write && room_for_entry(run, entry.uncompressed_size)) {
        // Under "never" a file is written only where no name stood.
        const bool keep = run->header.overwrite_mode == overwrite_never;
        const FolderTable* folders = payload_table();
        replacement_options(
            folders != nullptr && folder_table_record_executable(*folders, record_index), keep);
        i16 result = extract_file(&run->payload, target_path, entry.compressed_size,
                                  entry.uncompressed_size, entry.crc);
        replacement_options(false, false);
        // Another program made the name meanwhile: kept, as it would have been had it stood.
        u16 attributes = 0;
        const bool kept =
            result == extract_not_written && keep && file_get_attributes(target_path, &attributes);
        display_refresh(true);
        if (result == extract_incomplete) return false;
        if (result == extract_ok) {
            set_stored_date(entry);
            run_after_note_written(
                path, folders != nullptr && folder_table_record_executable(*folders, record_index));
            note("%s ... %s bytes", path, entry.uncompressed_size);
        } else if (kept) {
            note("%s exists and was kept.", path, 0);
        } else {
            run->not_installed = true;
            report(result == extract_not_written ? "%s could not be written."
                                                 : "%s is damaged and was not installed.",
                   path);
        }
    } else {
        if (!valid_name) {
            run->not_installed = true;
            report("%s is not a valid file name and was not installed.", path);
        } else if (write || folder_stands(target_path)) {
            // A folder of the file's name (another record's, say) is no file that was kept.
            run->not_installed = true;
            report("%s could not be written.", path);
        } else {
            note("%s exists and was kept.", path, 0);
        }
        if (!file_seek_forward(run->payload.file, 4 + entry.compressed_size)) return false;
    }
    if (!run->unattended) window_scroll_up(list);
    run->done_before += entry.uncompressed_size;
    return true;
}

const char unusable_folder_list[] = "The installation's list of folders cannot be used.";
const char damaged_payload[] = "The installation file is damaged.";

// Whether the record just read fits the table: a payload holds exactly the records its table
// describes, so the end record comes right behind the last of them.
bool fits_table(bool end) {
    const FolderTable* folders = payload_table();
    return folders == nullptr ||
           (end ? record_index == folders->record_count : record_index < folders->record_count);
}

// Every folder of the table made inside the destination, before any file is written.
void make_folders(InstallerRun* run, const FolderTable& folders) {
    for (u16 k = 1; k <= folders.folder_count; ++k) {
        const char* folder = folder_table_folder(folders, k);
        form_target_path(run->destination, folder);
        lower_target_path();
        if (make_path(target_path) != 0) {
            run->not_installed = true;
            report("%s could not be written.", folder);
        }
    }
}

// What a pass over the payload does with each entry: writes it, or reads it whole and checks
// it, naming every entry or only those that fail.
enum class EntryPass : u8 { install, check, check_quietly };

// One entry checked: its data against its CRC, and its name as the installer would take it.
// False when the payload ended inside it.
bool check_entry(InstallerRun* run, EntryPass pass) {
    const EntryRecord& entry = run->entry;
    i16 result = extract_file(&run->payload, nullptr, entry.compressed_size,
                              entry.uncompressed_size, entry.crc);
    if (result == extract_incomplete) return false;
    locate_entry(run);
    // A name the installer would refuse fails the check as a damaged file does.
    const char* verdict = result != extract_ok          ? "%s is damaged."
                          : !plain_dos_name(entry.name) ? "%s is not a valid file name."
                                                        : nullptr;
    char text[160];
    format_text(text, sizeof text, verdict != nullptr ? verdict : "%s ... ok", shown_path());
    if (verdict != nullptr) run->not_installed = true;
    if (verdict != nullptr || pass != EntryPass::check_quietly)
        stream_line(verdict != nullptr ? 2 : 1, text);
    return true;
}

// Every entry in order, from the record behind the folder table (loaded after the header). False
// when the payload ended early or its folders cannot be used, which has been told.
bool install_files(InstallerRun* run, EntryPass pass = EntryPass::install) {
    run->done_before = payload_table_unpacked_size();
    free_count_known = false;
    record_index = 0;
    linux_forget_readme();
    const char* problem = payload_table_problem();
    const FolderTable* folders = payload_table();
    // Where the Linux names are installed, their folders are made, not the aliases'.
    if (problem == nullptr && linux_names_active() && pass == EntryPass::install &&
        !linux_make_folders(run)) {
        run->not_installed = true;
        return false; // told
    }
    if (problem == nullptr && folders != nullptr && pass == EntryPass::install &&
        !linux_names_active())
        make_folders(run, *folders);
    while (problem == nullptr) {
        problem = "The installation file is incomplete.";
        RecordRead read = payload_next_record(run);
        bool end = read == RecordRead::end;
        if (read == RecordRead::entry && near_folder_table_name(run->entry.name)) {
            problem = damaged_payload;
            break;
        }
        // A record past the table's, or fewer records than it describes: not this payload's.
        if (!fits_table(end)) {
            problem = unusable_folder_list;
            break;
        }
        if (end) {
            if (pass == EntryPass::install && linux_names_active()) linux_finish(run);
            return true;
        }
        if (read == RecordRead::incomplete ||
            !(pass == EntryPass::install ? install_entry(run) : check_entry(run, pass)))
            break;
        ++record_index;
        problem = nullptr;
    }
    // Nothing after a cut-off record can be trusted: no stale record is used again.
    run->not_installed = true;
    tell(problem);
    return false;
}

} // namespace

// What the installation of Linux names borrows. The DOS build installs none and leaves these
// out: a second caller would keep the helpers from being inlined into its one caller each, which
// its 64 KiB segment has no room for.
#ifndef VANTREL_NO_HOST_NAMES
void report_path(const char* format, const char* path) {
    report(format, path);
}

void note_path(const char* format, const char* path, u32 size) {
    note(format, path, size);
}

bool room_for_file(InstallerRun* run, u32 size) {
    return room_for_entry(run, size);
}

bool ask_overwrite_on_a_line(const char* name, const char* host_path) {
    return ask_on_a_line(name, host_path);
}
#endif

bool folder_table_fits(u16 index, bool end) {
    record_index = index;
    if (fits_table(end)) return true;
    tell(unusable_folder_list);
    return false;
}

const char* entry_path(InstallerRun* run, u16 index) {
    record_index = index;
    locate_entry(run);
    return shown_path();
}

void show_progress(u32 file_done) {
    InstallerRun* run = &installer;
    // The folder table is unpacked before the main screen and its gauges exist.
    if (run->unattended || run->file_gauge == nullptr) return;
    run->file_gauge->maximum = run->entry.uncompressed_size;
    run->file_gauge->value = file_done;
    run->total_gauge->maximum = run->header.total_size;
    run->total_gauge->value = run->done_before + file_done;
    gauges_draw_all(run->gauge_window);
    display_refresh(false);
}

void run_installation(InstallerRun* run) {
    draw_main_screen(run);
    // A table that cannot be used was found before the intro: nothing is asked nor made for it.
    if (const char* problem = payload_table_problem()) {
        run->not_installed = true;
        tell(problem);
    } else if (!accept_licence_on_screen()) {
        run->aborted = true; // as at the intro: nothing asked further, nothing written
    } else if (!choose_destination(run)) {
        run->not_installed = true;
    } else {
        if (install_files(run)) {
            if (plain_relative_path(run->header.readme_name)) {
                const char* host = linux_readme();
                form_target_path(run->destination,
                                 host != nullptr ? host : run->header.readme_name);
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
    run->not_installed = false;
    install_files(run, quiet ? EntryPass::check_quietly : EntryPass::check);
    return run->not_installed ? exit_not_installed : exit_installed;
}

int install_unattended(InstallerRun* run, const char* directory, i16 overwrite, bool quiet) {
    run->unattended = true;
    run->quiet = quiet;
    // Refused before the destination is made.
    if (const char* problem = payload_table_problem()) {
        tell(problem);
        return exit_not_installed;
    }
    if (!accept_licence_unattended(run->licence_accepted)) return exit_not_installed;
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
    // The rules of the destination prompt: a drive from C: on, every level a directory, and a
    // destination refused leaves no level made for it.
    CreatedLevels created{0, 0};
    const char* refusal = !ready || u8(run->drive_letter) < 'C' || make_path(dir, &created) != 0
                              ? "That drive and directory is invalid: %s"
                          : !room_for_files(run) ? "That drive doesn't have enough free space."
                                                 : nullptr;
    if (refusal != nullptr) {
        remove_created_levels(dir, created);
        target_abandon();
        report(refusal, directory);
        return exit_not_installed;
    }
    install_files(run);
    if (run->not_installed) {
        stream_line_trimmed(2, run->header.failure_text);
        return exit_not_installed;
    }
    if (!quiet) stream_line_trimmed(2, run->header.completion_text);
    return run_after_unattended(run, run->no_run);
}
