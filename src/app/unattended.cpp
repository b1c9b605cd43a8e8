#include "app/unattended.h"

#include "app/author_steps.h"
#include "app/entry_install.h"
#include "app/installer_run.h"
#include "app/payload_survey.h"
#include "app/payload_table.h"
#include "app/run_destination.h"
#include "app/run_messages.h"
#include "app/run_text.h"
#include "destination/destination.h"
#include "payload/folder_table.h"
#include "platform/format.h"
#include "platform/text.h"

int show_version(InstallerRun* run, bool found) {
    const char* system = platform_system_name();
    char name[48];
    format_text(name, sizeof name, system != nullptr ? "Vantrel 1.00 for %s" : "Vantrel 1.00",
                system);
    stream_line(1, name);
    if (!found || !payload_read_header(&run->payload, &run->header)) return exit_installed;
    stream_line_trimmed(1, run->header.title_text);
    char version[version_limit + 1];
    if (payload_table_load(run) == TableLoad::loaded &&
        section_text(section_version, version, sizeof version)) {
        char text[version_limit + 16];
        format_text(text, sizeof text, "version %s", version);
        stream_line(1, text);
    }
    return exit_installed;
}

namespace {

void list_entry_line(const EntryRecord& entry, const char* path) {
    char size[14];
    char when[17];
    char text[200];
    group_digits(entry.uncompressed_size, size);
    format_date(when, entry.file_date, entry.file_time);
    format_text(text, sizeof text, "%13s  %s  %-12s  %s", size, when, path, entry.description);
    stream_line_trimmed(1, text);
}

// "NAME  value" lines, the names in one column.
void info_line(const char* name, const char* value) {
    char text[160];
    format_text(text, sizeof text, "%-14s%s", name, value);
    stream_line_trimmed(1, text);
}

void info_bytes(const char* name, u32 bytes) {
    char digits[14];
    char text[32];
    group_digits(bytes, digits);
    format_text(text, sizeof text, "%s bytes", digits);
    info_line(name, text);
}

} // namespace

int list_installation(InstallerRun* run) {
    run->unattended = true; // no screen, no gauges: messages go to standard error
    run->quiet = true;
    PayloadSurvey survey;
    if (!survey_payload(run, &survey, false, false, list_entry_line)) return exit_not_installed;
    char size[14];
    char text[64];
    group_digits(survey.installed_bytes, size);
    format_text(text, sizeof text, "%13s  %u file%s", size, survey.files,
                survey.files == 1 ? "" : "s");
    stream_line(1, text);
    return exit_installed;
}

int show_info(InstallerRun* run) {
    run->unattended = true; // no screen, no gauges: messages go to standard error
    run->quiet = true;
    PayloadSurvey survey;
    if (!survey_payload(run, &survey, false, false, nullptr)) return exit_not_installed;
    char text[80];
    format_text(text, sizeof text, "%s", run->header.title_text);
    info_line("Title", text);
    if (survey.version[0] != '\0') info_line("Version", survey.version);
    info_bytes("Installed", survey.installed_bytes);
    info_bytes("Packed", survey.packed_bytes);
    format_text(text, sizeof text, "%u", survey.files);
    info_line("Files", text);
    format_text(text, sizeof text, "%u", survey.folders);
    info_line("Folders", text);
    info_line("Architecture", platform_architecture);
    // The payload keeps no date of its own making: its newest file tells when it was made at the
    // earliest, and the same inputs pack the same bytes, so no date of the packing is invented.
    if (survey.files > 0) {
        char when[17];
        format_date(when, survey.newest_date, survey.newest_time);
        format_text(text, sizeof text, "%s (its newest file)", when);
        info_line("Date", text);
    }
    return exit_installed;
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
void tell_summary(const InstallerRun* run, u32 not_installed) {
    if (run->quiet) return;
    char text[96];
    format_text(text, sizeof text, "%u file%s installed, %u kept, %u not installed.",
                run->files.installed, run->files.installed == 1 ? "" : "s", run->files.kept,
                not_installed);
    stream_line(2, text);
}

// A run that stops before any file: none was installed.
int stop_before_files(InstallerRun* run) {
    PayloadSurvey survey;
    survey_payload(run, &survey, true, false, nullptr);
    tell_summary(run, survey.files);
    return exit_not_installed;
}

} // namespace

int install_unattended(InstallerRun* run, const char* directory, i16 overwrite, bool quiet) {
    run->unattended = true;
    run->quiet = quiet;
    run->files = FileTally{0, 0, 0};
    // Refused before the destination is made: the records behind such a table are not counted.
    if (const char* problem = payload_table_problem()) {
        tell(run, problem);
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
        for (char* c = run->destination; *c != '\0'; ++c) *c = ascii_upper(*c);
        format_text(offered, sizeof offered, "%s", run->destination);
        directory = offered;
        refusal = accept_destination(run, &reason);
    } else {
        refusal = accept_given_destination(run, directory, &reason);
    }
    if (refusal != nullptr) {
        if (refusal == invalid_destination) // which one, named as it was given
            report(run, "That drive and directory is invalid: %s", directory, reason);
        else
            tell(run, refusal);
        return stop_before_files(run);
    }
    // Ask, and nobody to ask: a file that exists stops the run before any is written, since
    // keeping it and saying "installed" would leave an old installation looking like the new.
    if (*mode != overwrite_always && *mode != overwrite_never && !keys_from_terminal()) {
        PayloadSurvey survey;
        survey_payload(run, &survey, true, true, nullptr);
        if (survey.existing[0] != '\0') {
            report(run, "%s exists: say --overwrite always or --overwrite never", survey.existing);
            tell_summary(run, survey.files);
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
    tell_summary(run, run->files.failed + (whole ? 0 : 1));
    if (run->not_installed) return exit_not_installed;
    return run_after_unattended(run, run->no_run);
}
