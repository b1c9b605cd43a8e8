#include "app/entry_install.h"

#include "app/author_steps.h"
#include "app/entry_place.h"
#include "app/host_install.h"
#include "app/installer_run.h"
#include "app/payload_table.h"
#include "app/run_messages.h"
#include "decompress/extract.h"
#include "destination/destination.h"
#include "payload/dos_name.h"
#include "payload/folder_table.h"
#include "platform/format.h"
#include "platform/text.h"
#include "screen/gauge.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

void set_stored_date(const InstallerRun* run) {
    FileHandle file = file_open_update(run->place.target_path);
    if (file == no_file) return;
    file_set_datetime(file, run->entry.file_date, run->entry.file_time);
    file_close(file);
}

// The drive's free space is asked once and then counted down by what each file claims: asking
// for every file of thousands costs a call each. Whenever a file comes near what the count
// leaves, the drive is asked again, so a refusal always rests on a fresh answer. A file that
// passes on the count and still does not fit fails at its write, which leaves nothing either.
constexpr u32 claim_unit = 32768;     // the largest cluster of a DOS disk
constexpr u32 near_limit = 16u << 20; // what the count may be out by before it is trusted

// What a file of `size` bytes takes of the drive at most: whole clusters.
u32 claim_of(u32 size) {
    u32 units = size / claim_unit + (size % claim_unit != 0 ? 1 : 0);
    return units >= 0xFFFFFFFFu / claim_unit ? 0xFFFFFFFFu : units * claim_unit;
}

// Whether a file of `size` bytes fits the destination's drive; its claim is counted as taken.
bool room_for_entry(InstallerRun* run, u32 size) {
    FreeSpaceCount& free = run->free_space;
    u32 claim = claim_of(size);
    bool trusted = free.known && free.counted >= claim && free.counted - claim >= near_limit;
    if (!trusted) {
        free.counted = disk_free_bytes(run->drive_letter);
        free.known = true;
        if (size > free.counted) return false;
    }
    free.counted = claim < free.counted ? free.counted - claim : 0;
    return true;
}

// The overwrite question of a run without the screen: a line on standard error, and a key.
// `host_path` is the file's Linux name where it is installed by one. An answer of A turns the
// run's mode into "always".
bool ask_on_a_line(InstallerRun* run, const char* name, const char* host_path = nullptr) {
    const char* target_path = run->place.target_path;
    u16 attributes = 0;
    if (host_path != nullptr) {
        HostEntry there = linux_host_entry(host_path);
        if (there != host_file) return there == host_absent;
    } else if (!file_get_attributes(target_path, &attributes)) {
        return true;
    }
    report(run, "%s exists. Overwrite it [Yes/No/Always]?", name);
    for (;;) {
        u8 key = console_read_key();
        if (key == 0) {
            console_read_key(); // a key without a character: its scan code is no answer
            continue;
        }
        key &= 0xDF;
        if (key == 'N') return false;
        if (key == 'A') run->header.overwrite_mode = overwrite_always;
        if (key == 'Y' || key == 'A') break;
    }
    if (host_path == nullptr) file_set_attributes(target_path, 0);
    return true;
}

bool folder_stands(const char* path) {
    u16 attributes = 0;
    return file_get_attributes(path, &attributes) && (attributes & 0x10) != 0;
}

// The entry's line in the list: a path that does not fit beside its description keeps its end,
// where the file's name is.
void list_entry(const InstallerRun* run) {
    const EntryRecord& entry = run->entry;
    Window* list = run->list_window;
    // Room for " : " and the description beside the path, whether or not there is one.
    u32 room = u32(list->width) - 3 - text_length(entry.description);
    const char* shown = shown_path(run);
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
    EntryPlace& place = run->place;
    locate_entry(run);
    const char* path = shown_path(run);
    Window* list = run->list_window;
    if (!run->unattended) list_entry(run);
    if (linux_names_active())
        return install_host_entry(run, place.record_index, place.relative_path);

    bool valid_name = plain_dos_name(entry.name);
    bool write =
        valid_name && (run->unattended && run->header.overwrite_mode == overwrite_ask
                           ? ask_on_a_line(run, path)
                           : may_write_file(place.target_path, &run->header.overwrite_mode) == 1);
    // A file that cannot fit would fail only after the disk was filled; the header's total
    // passed at the prompt says nothing of one entry's claim.
    if (write && room_for_entry(run, entry.uncompressed_size)) {
        // Under "never" a file is written only where no name stood.
        const bool keep = run->header.overwrite_mode == overwrite_never;
        const FolderTable* folders = payload_table();
        replacement_options(folders != nullptr &&
                                folder_table_record_executable(*folders, place.record_index),
                            keep);
        const ExtractProgress gauges{move_gauges, run};
        i16 result =
            extract_file(&run->payload, place.target_path, entry.compressed_size,
                         entry.uncompressed_size, entry.crc, run->unattended ? nullptr : &gauges);
        const char* reason = platform_last_error(); // before another call can fail
        replacement_options(false, false);
        // Another program made the name meanwhile: kept, as it would have been had it stood.
        u16 attributes = 0;
        const bool kept = result == extract_not_written && keep &&
                          file_get_attributes(place.target_path, &attributes);
        display_refresh(true);
        if (result == extract_incomplete) return false;
        if (result == extract_ok) {
            ++run->files.installed;
            set_stored_date(run);
            run_after_note_written(path, folders != nullptr && folder_table_record_executable(
                                                                   *folders, place.record_index));
            note(run, "%s ... %s bytes", path, entry.uncompressed_size);
        } else if (kept) {
            ++run->files.kept;
            note(run, "%s exists and was kept.", path, 0);
        } else {
            ++run->files.failed;
            run->not_installed = true;
            bool written = result != extract_not_written;
            report(run,
                   written ? "%s is damaged and was not installed." : "%s could not be written.",
                   path, written ? nullptr : reason);
        }
    } else {
        if (!valid_name) {
            ++run->files.failed;
            run->not_installed = true;
            report(run, "%s is not a valid file name and was not installed.", path);
        } else if (write || folder_stands(place.target_path)) {
            // A folder of the file's name (another record's, say) is no file that was kept.
            ++run->files.failed;
            run->not_installed = true;
            report(run, "%s could not be written.", path,
                   write ? "not enough free space on the drive" : "Is a directory");
        } else {
            ++run->files.kept;
            note(run, "%s exists and was kept.", path, 0);
        }
        if (!file_seek_forward(run->payload.file, 4 + entry.compressed_size)) return false;
    }
    if (!run->unattended) window_scroll_up(list);
    run->done_before += entry.uncompressed_size;
    return true;
}

// Every folder of the table made inside the destination, before any file is written.
void make_folders(InstallerRun* run, const FolderTable& folders) {
    for (u16 k = 1; k <= folders.folder_count; ++k) {
        const char* folder = folder_table_folder(folders, k);
        form_target_path(run, folder);
        lower_target_path(run);
        if (make_path(run->place.target_path) != 0) {
            run->not_installed = true;
            report(run, "%s could not be written.", folder, make_path_reason());
        }
    }
}

// One entry checked: its data against its CRC, and its name as the installer would take it.
// False when the payload ended inside it.
bool check_entry(InstallerRun* run, EntryPass pass) {
    const EntryRecord& entry = run->entry;
    i16 result = extract_file(&run->payload, nullptr, entry.compressed_size,
                              entry.uncompressed_size, entry.crc, nullptr);
    if (result == extract_incomplete) return false;
    locate_entry(run);
    // A name the installer would refuse fails the check as a damaged file does.
    const char* verdict = result != extract_ok          ? "%s is damaged."
                          : !plain_dos_name(entry.name) ? "%s is not a valid file name."
                                                        : nullptr;
    char text[160];
    format_text(text, sizeof text, verdict != nullptr ? verdict : "%s ... ok", shown_path(run));
    if (verdict != nullptr) run->not_installed = true;
    if (verdict != nullptr || pass != EntryPass::check_quietly)
        stream_line(verdict != nullptr ? 2 : 1, text);
    return true;
}

} // namespace

// What the installation of Linux names borrows. The DOS build installs none and leaves these
// out: a second caller would keep the helpers from being inlined into their one caller each,
// which its 64 KiB segment has no room for.
#if !VANTREL_NO_HOST_NAMES
bool room_for_file(InstallerRun* run, u32 size) {
    return room_for_entry(run, size);
}

bool ask_overwrite_on_a_line(InstallerRun* run, const char* name, const char* host_path) {
    return ask_on_a_line(run, name, host_path);
}
#endif

void move_gauges(void* context, u32 file_done) {
    auto* run = static_cast<InstallerRun*>(context);
    run->file_gauge->maximum = run->entry.uncompressed_size;
    run->file_gauge->value = file_done;
    run->total_gauge->maximum = run->header.total_size;
    run->total_gauge->value = run->done_before + file_done;
    gauges_draw_all(run->gauge_window);
    display_refresh(false);
}

bool install_files(InstallerRun* run, EntryPass pass) {
    EntryPlace& place = run->place;
    run->done_before = payload_table_unpacked_size();
    run->free_space.known = false;
    place.record_index = 0;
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
        if (!fits_table(run, end)) {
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
        ++place.record_index;
        problem = nullptr;
    }
    // Nothing after a cut-off record can be trusted: no stale record is used again.
    run->not_installed = true;
    tell(run, problem);
    return false;
}
