#include "app/payload_survey.h"

#include "app/entry_place.h"
#include "app/host_install.h"
#include "app/installer_run.h"
#include "app/payload_table.h"
#include "app/run_messages.h"
#include "platform/format.h"
#include "platform/text.h"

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
    run->surveying = silent;
    EntryPlace& place = run->place;
    const char* problem = payload_table_problem();
    if (const FolderTable* table = payload_table()) take_table(*table, survey);
    while (problem == nullptr) {
        EntryRecord& entry = run->entry;
        RecordRead read = payload_next_record(run);
        place.record_index = u16(survey->files);
        bool end = read == RecordRead::end;
        problem = read == RecordRead::entry && near_folder_table_name(entry.name) ? damaged_payload
                  : read != RecordRead::incomplete && !fits_table(run, end) ? unusable_folder_list
                                                                            : nullptr;
        if (problem != nullptr || end) break;
        if (read == RecordRead::incomplete ||
            !file_seek_forward(run->payload.file, 4 + entry.compressed_size)) {
            problem = "The installation file is incomplete.";
            break;
        }
        locate_entry(run);
        if (text_length(place.relative_path) > survey->deepest)
            survey->deepest = u16(text_length(place.relative_path));
        u16 attributes = 0;
        // By the names that are installed: the Linux ones where they are.
        if (find_existing && survey->existing[0] == '\0' &&
            (linux_names_active() ? linux_file_exists(run->destination, place.record_index)
                                  : file_get_attributes(place.target_path, &attributes)))
            format_text(survey->existing, sizeof survey->existing, "%s", shown_path(run));
        if (each != nullptr) each(entry, shown_path(run));
        u32 stamp = u32(entry.file_date) << 16 | entry.file_time;
        if (stamp > (u32(survey->newest_date) << 16 | survey->newest_time)) {
            survey->newest_date = entry.file_date;
            survey->newest_time = entry.file_time;
        }
        ++survey->files;
        survey->installed_bytes += entry.uncompressed_size;
        survey->packed_bytes += entry.compressed_size;
    }
    if (problem != nullptr) tell(run, problem);
    run->surveying = false;
    payload_records_back(run, mark);
    return problem == nullptr;
}
