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

constexpr char status_text[] = "Vantrel v1.00";

// A message of the run: a box on the screen, and a line on standard error wherever that is not
// the screen, so that a log says which file failed and why. The box keeps its fixed text; the
// host's reason (nullptr for none) stands beside it in the status line while the box is up, and
// on standard error behind the text ("README.TXT could not be written: Permission denied").
bool surveying = false; // a pass that only counts and looks: what it meets is told later, or not

void tell(const char* text, const char* reason = nullptr) {
    if (surveying) return;
    char line[224];
    u32 length = text_length(text);
    if (length > 0 && text[length - 1] == '.') --length;
    format_text(line, sizeof line, "%s", text);
    if (reason != nullptr) format_text(line + length, sizeof line - length, ": %s", reason);
    if (installer.unattended || error_stream_apart()) stream_line(2, line);
    if (installer.unattended) return;
    if (reason != nullptr) {
        format_text(line, sizeof line, "%s - %s", status_text, reason);
        put_row(24, line, attr_bar);
    }
    show_message(message_style, text);
    put_row(24, status_text, attr_bar);
}

void report(const char* format, const char* name, const char* reason = nullptr) {
    char text[160];
    format_text(text, sizeof text, format, name);
    tell(text, reason);
}

// What became of the files, for the summary of a run without the screen.
u32 files_installed = 0;
u32 files_kept = 0;
u32 files_failed = 0;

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

const char invalid_destination[] = "That drive and directory is invalid.";

// Real DOS reaches paths of 64 characters with the drive (the packing tool warns past it); the
// longest path the payload makes below its destination, known before the destination is asked.
constexpr u32 dos_path_limit = 64;
u32 deepest_path = 0;

// Why DOS itself could not take `full` (as destination_full_path makes it) for this payload's
// files, or nullptr: a level that is no 8.3 name or a device's name would be cut or opened as
// the device, and a path past DOS's reach would fail file by file.
const char* dos_refusal(const char* full) {
    const char* level = full + 3; // behind "C:\"
    for (const char* c = level;; ++c) {
        if (*c != '\\' && *c != '\0') continue;
        if (c > level && !plain_dos_name(level, u32(c - level))) return "not a DOS 8.3 name";
        if (*c == '\0') break;
        level = c + 1;
    }
    u32 length = text_length(full);
    if (deepest_path > 0) length += (length > 3 ? 1 : 0) + deepest_path;
    if (length > dos_path_limit) return "too long for DOS with the installation's deepest path";
    return nullptr;
}
const char no_room[] = "That drive doesn't have enough free space.";

// The typed destination checked as the prompt checks it, and made ready: nullptr when it was
// accepted (run->destination then holds it in full), else the refusal to tell, with the host's
// reason in `reason` where there is one. A destination that is refused takes back the folders
// made for it.
const char* accept_destination(InstallerRun* run, const char** reason) {
    *reason = nullptr;
    char full[sizeof run->destination];
    // Nothing, or a digit or '.' first, is refused as it always was; a letter names a drive
    // only before ':', and the drive the path is on must be C: or later, which is asked
    // before anything touches it.
    CreatedLevels created{0, 0};
    bool named = u8(run->destination[0]) >= 'A' && u8(destination_drive(run->destination)) >= 'C' &&
                 destination_full_path(run->destination, full, sizeof full);
    // Checked before anything is made for it.
    if (named) *reason = dos_refusal(full);
    bool valid = named && *reason == nullptr && make_path(full, &created) == 0;
    if (named && !valid && *reason == nullptr) *reason = make_path_reason();
    if (valid) {
        format_text(run->destination, sizeof run->destination, "%s", full);
        run->drive_letter = full[0];
    }
    const char* refusal = !valid ? invalid_destination : !room_for_files(run) ? no_room : nullptr;
    if (refusal != nullptr) remove_created_levels(full, created);
    return refusal;
}

// The payload's deepest path, for the destination's check before it is asked.
void measure_payload(InstallerRun* run) {
    PayloadSurvey survey;
    survey_payload(run, &survey, true, false, nullptr);
    deepest_path = survey.deepest;
}

// The host path the payload offers for an installation on this host (its section), or nullptr
// where it has none or the host takes DOS paths only.
const char* host_offered() {
    static char offered[host_destination_limit + 1];
    const u8* bytes = nullptr;
    u32 length = 0;
    if (!host_destinations || !payload_section(section_destination, &bytes, &length))
        return nullptr;
    if (length > host_destination_limit) length = host_destination_limit;
    for (u32 i = 0; i < length; ++i) offered[i] = bytes[i] != 0 ? char(bytes[i]) : '?';
    offered[length] = '\0';
    return offered;
}

// `path` (a host path on POSIX, a DOS path on DOS) made the destination: nullptr when it was
// accepted, else the refusal, with the host's reason in `reason` where there is one. Its missing
// levels are made one by one and taken back when it is refused.
const char* accept_given_destination(InstallerRun* run, const char* path, const char** reason) {
    const char* dir = run->destination;
    bool ready = target_prepare(path, run->destination, sizeof run->destination);
    *reason = ready ? nullptr : platform_last_error();
    char letter = ready && dir[1] == ':' ? dir[0] : char('A' + current_drive());
    run->drive_letter = letter >= 'a' ? char(letter - 32) : letter;
    // A DOS path is held to DOS's own limits as at the prompt; a host path is the host's.
    char full[sizeof run->destination];
    if (ready && slash_options) {
        measure_payload(run);
        *reason =
            destination_full_path(dir, full, sizeof full) ? dos_refusal(full) : invalid_destination;
    }
    // The rules of the destination prompt: a drive from C: on, every level a directory.
    CreatedLevels created{0, 0};
    if (ready && *reason == nullptr && u8(run->drive_letter) >= 'C' &&
        make_path(dir, &created) != 0)
        *reason = make_path_reason();
    bool valid = ready && u8(run->drive_letter) >= 'C' && *reason == nullptr;
    if (valid && room_for_files(run)) return nullptr;
    remove_created_levels(dir, created);
    target_abandon();
    return valid ? no_room : invalid_destination;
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
            tell(refusal, reason);
            continue;
        }
        if (ask_destination(run->header.default_dir, run->destination, &run->drive_letter) == 0)
            return false;
        const char* reason = nullptr;
        const char* refusal = accept_destination(run, &reason);
        if (refusal == nullptr) return true;
        tell(refusal, reason);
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
        const char* reason = platform_last_error(); // before another call can fail
        replacement_options(false, false);
        // Another program made the name meanwhile: kept, as it would have been had it stood.
        u16 attributes = 0;
        const bool kept =
            result == extract_not_written && keep && file_get_attributes(target_path, &attributes);
        display_refresh(true);
        if (result == extract_incomplete) return false;
        if (result == extract_ok) {
            ++files_installed;
            set_stored_date(entry);
            run_after_note_written(
                path, folders != nullptr && folder_table_record_executable(*folders, record_index));
            note("%s ... %s bytes", path, entry.uncompressed_size);
        } else if (kept) {
            ++files_kept;
            note("%s exists and was kept.", path, 0);
        } else {
            ++files_failed;
            run->not_installed = true;
            bool written = result != extract_not_written;
            report(written ? "%s is damaged and was not installed." : "%s could not be written.",
                   path, written ? nullptr : reason);
        }
    } else {
        if (!valid_name) {
            ++files_failed;
            run->not_installed = true;
            report("%s is not a valid file name and was not installed.", path);
        } else if (write || folder_stands(target_path)) {
            // A folder of the file's name (another record's, say) is no file that was kept.
            ++files_failed;
            run->not_installed = true;
            report("%s could not be written.", path,
                   write ? "not enough free space on the drive" : "Is a directory");
        } else {
            ++files_kept;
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
            report("%s could not be written.", folder, make_path_reason());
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
#if !VANTREL_NO_HOST_NAMES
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

namespace {

void take_table(const FolderTable& table, PayloadSurvey* survey) {
    survey->folders = table.folder_count;
    for (u16 k = 1; k <= table.folder_count; ++k) {
        u32 length = text_length(folder_table_folder(table, k));
        if (length > survey->deepest) survey->deepest = u16(length);
    }
    const u8* bytes = nullptr;
    u32 length = 0;
    if (!payload_section(section_version, &bytes, &length)) return;
    if (length > version_text_limit) length = version_text_limit;
    for (u32 k = 0; k < length; ++k) survey->version[k] = char(bytes[k]);
    survey->version[length] = '\0';
}

} // namespace

bool survey_payload(InstallerRun* run, PayloadSurvey* survey, bool silent, bool find_existing,
                    void (*each)(const EntryRecord& entry, const char* path)) {
    *survey = PayloadSurvey{};
    RecordsMark mark;
    if (!payload_records_mark(run, &mark)) return false;
    surveying = silent;
    const char* problem = payload_table_problem();
    if (const FolderTable* table = payload_table()) take_table(*table, survey);
    while (problem == nullptr) {
        EntryRecord& entry = run->entry;
        RecordRead read = payload_next_record(run);
        record_index = u16(survey->files);
        bool end = read == RecordRead::end;
        problem = read == RecordRead::entry && near_folder_table_name(entry.name) ? damaged_payload
                  : read != RecordRead::incomplete && !fits_table(end) ? unusable_folder_list
                                                                       : nullptr;
        if (problem != nullptr || end) break;
        if (read == RecordRead::incomplete ||
            !file_seek_forward(run->payload.file, 4 + entry.compressed_size)) {
            problem = "The installation file is incomplete.";
            break;
        }
        locate_entry(run);
        if (text_length(relative_path) > survey->deepest)
            survey->deepest = u16(text_length(relative_path));
        u16 attributes = 0;
        // By the names that are installed: the Linux ones where they are.
        if (find_existing && survey->existing[0] == '\0' &&
            (linux_names_active() ? linux_file_exists(run->destination, record_index)
                                  : file_get_attributes(target_path, &attributes)))
            format_text(survey->existing, sizeof survey->existing, "%s", shown_path());
        if (each != nullptr) each(entry, shown_path());
        u32 stamp = u32(entry.file_date) << 16 | entry.file_time;
        if (stamp > (u32(survey->newest_date) << 16 | survey->newest_time)) {
            survey->newest_date = entry.file_date;
            survey->newest_time = entry.file_time;
        }
        ++survey->files;
        survey->installed_bytes += entry.uncompressed_size;
        survey->packed_bytes += entry.compressed_size;
    }
    if (problem != nullptr) tell(problem);
    surveying = false;
    payload_records_back(run, mark);
    return problem == nullptr;
}

void show_progress(u32 file_done) {
    InstallerRun* run = &installer;
    // The folder table is unpacked before the main screen and its gauges exist.
    if (run->unattended || run->file_gauge == nullptr || surveying) return;
    run->file_gauge->maximum = run->entry.uncompressed_size;
    run->file_gauge->value = file_done;
    run->total_gauge->maximum = run->header.total_size;
    run->total_gauge->value = run->done_before + file_done;
    gauges_draw_all(run->gauge_window);
    display_refresh(false);
}

void run_installation(InstallerRun* run) {
    measure_payload(run);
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
                input_end_leaves("the input ended in the read-me, after every file was installed");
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

namespace {

// The last line of a run without the screen: what became of every file.
void tell_summary(u32 not_installed) {
    if (installer.quiet) return;
    char text[96];
    format_text(text, sizeof text, "%u file%s installed, %u kept, %u not installed.",
                files_installed, files_installed == 1 ? "" : "s", files_kept, not_installed);
    stream_line(2, text);
}

// A run that stops before any file: none was installed.
int stop_before_files(InstallerRun* run) {
    PayloadSurvey survey;
    survey_payload(run, &survey, true, false, nullptr);
    tell_summary(survey.files);
    return exit_not_installed;
}

} // namespace

int install_unattended(InstallerRun* run, const char* directory, i16 overwrite, bool quiet) {
    run->unattended = true;
    run->quiet = quiet;
    files_installed = files_kept = files_failed = 0;
    // Refused before the destination is made: the records behind such a table are not counted.
    if (const char* problem = payload_table_problem()) {
        tell(problem);
        return exit_not_installed;
    }
    if (!accept_licence_unattended(run->licence_accepted)) return exit_not_installed;
    u16* mode = &run->header.overwrite_mode;
    if (*mode > overwrite_ask) *mode = overwrite_ask; // a mode it does not know: the default
    if (overwrite >= 0) *mode = u16(overwrite);
    run_without_screen();
    // --yes: the destination the prompt would offer, taken as Enter would take it.
    char offered[sizeof run->destination];
    if (directory == nullptr) directory = host_offered();
    const char* reason = nullptr;
    const char* refusal = nullptr;
    if (directory == nullptr) {
        measure_payload(run);
        format_text(run->destination, sizeof run->destination, "C:%s", run->header.default_dir);
        for (char* c = run->destination; *c != '\0'; ++c)
            if (*c >= 'a' && *c <= 'z') *c = char(*c - 32);
        format_text(offered, sizeof offered, "%s", run->destination);
        directory = offered;
        refusal = accept_destination(run, &reason);
    } else {
        refusal = accept_given_destination(run, directory, &reason);
    }
    if (refusal != nullptr) {
        if (refusal == invalid_destination) // which one, named as it was given
            report("That drive and directory is invalid: %s", directory, reason);
        else
            tell(refusal);
        return stop_before_files(run);
    }
    // Ask, and nobody to ask: a file that exists stops the run before any is written, since
    // keeping it and saying "installed" would leave an old installation looking like the new.
    if (*mode != overwrite_always && *mode != overwrite_never && !keys_from_terminal()) {
        PayloadSurvey survey;
        survey_payload(run, &survey, true, true, nullptr);
        if (survey.existing[0] != '\0') {
            report("%s exists: say --overwrite always or --overwrite never", survey.existing);
            tell_summary(survey.files);
            return exit_not_installed;
        }
        *mode = overwrite_never; // one made meanwhile by another program stays
    }
    bool whole = install_files(run);
    if (run->not_installed) {
        stream_line_trimmed(2, run->header.failure_text);
    } else if (!quiet) {
        stream_line_trimmed(2, run->header.completion_text);
    }
    // A run that stopped early stopped at a record it could not use, and none can be read
    // behind that one.
    tell_summary(files_failed + (whole ? 0 : 1));
    if (run->not_installed) return exit_not_installed;
    return run_after_unattended(run, run->no_run);
}
