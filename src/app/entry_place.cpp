#include "app/entry_place.h"

#include "app/host_install.h"
#include "app/installer_run.h"
#include "app/payload_table.h"
#include "platform/format.h"
#include "platform/text.h"

const char unusable_folder_list[] = "The installation's list of folders cannot be used.";
const char damaged_payload[] = "The installation file is damaged.";

void form_target_path(InstallerRun* run, const char* name) {
    const char* destination = run->destination;
    u32 length = text_length(destination);
    const char* pattern = length > 0 && destination[length - 1] == '\\' ? "%s%s" : "%s\\%s";
    format_text(run->place.target_path, sizeof run->place.target_path, pattern, destination, name);
}

void lower_target_path(InstallerRun* run) {
    for (char* c = run->place.target_path; *c != '\0'; ++c) *c = ascii_lower(*c);
}

void locate_entry(InstallerRun* run) {
    EntryPlace& place = run->place;
    const FolderTable* folders = payload_table();
    const char* folder =
        folders != nullptr ? folder_table_record_folder(*folders, place.record_index) : "";
    format_text(place.relative_path, sizeof place.relative_path,
                folder[0] != '\0' ? "%s\\%s" : "%s%s", folder, run->entry.name);
    form_target_path(run, place.relative_path);
    lower_target_path(run);
    if (linux_names_active()) place.shown = linux_file_shown(place.record_index);
}

bool fits_table(const InstallerRun* run, bool end) {
    const FolderTable* folders = payload_table();
    u16 index = run->place.record_index;
    return folders == nullptr ||
           (end ? index == folders->record_count : index < folders->record_count);
}
