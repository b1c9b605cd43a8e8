#include "app/run_destination.h"

#include "app/installer_run.h"
#include "app/payload_survey.h"
#include "app/payload_table.h"
#include "destination/destination.h"
#include "payload/dos_name.h"
#include "platform/format.h"
#include "platform/text.h"

const char invalid_destination[] = "That drive and directory is invalid.";

namespace {

const char no_room[] = "That drive doesn't have enough free space.";

bool room_for_files(const InstallerRun* run) {
    return disk_free_bytes(run->drive_letter) >= run->header.total_size;
}

// Real DOS reaches paths of 64 characters with the drive (the packing tool warns past it).
constexpr u32 dos_path_limit = 64;

// Why DOS itself could not take `full` (as destination_full_path makes it) for this payload's
// files, or nullptr: a level that is no 8.3 name or a device's name would be cut or opened as
// the device, and a path past DOS's reach would fail file by file.
const char* dos_refusal(const InstallerRun* run, const char* full) {
    const char* level = full + 3; // behind "C:\"
    for (const char* c = level;; ++c) {
        if (*c != '\\' && *c != '\0') continue;
        if (c > level && !plain_dos_name(level, u32(c - level))) return "not a DOS 8.3 name";
        if (*c == '\0') break;
        level = c + 1;
    }
    u32 length = text_length(full);
    if (run->deepest_path > 0) length += (length > 3 ? 1 : 0) + run->deepest_path;
    if (length > dos_path_limit) return "too long for DOS with the installation's deepest path";
    return nullptr;
}

} // namespace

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

void measure_payload(InstallerRun* run) {
    PayloadSurvey survey;
    survey_payload(run, &survey, true, false, nullptr);
    run->deepest_path = survey.deepest;
}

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
    if (named) *reason = dos_refusal(run, full);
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

const char* accept_given_destination(InstallerRun* run, const char* path, const char** reason) {
    const char* dir = run->destination;
    bool ready = target_prepare(path, run->destination, sizeof run->destination);
    *reason = ready ? nullptr : platform_last_error();
    char letter = ready && dir[1] == ':' ? dir[0] : char('A' + current_drive());
    run->drive_letter = ascii_upper(letter);
    // A DOS path is held to DOS's own limits as at the prompt; a host path is the host's.
    char full[sizeof run->destination];
    if (ready && slash_options) {
        measure_payload(run);
        *reason = destination_full_path(dir, full, sizeof full) ? dos_refusal(run, full)
                                                                : invalid_destination;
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
