// The run of the installer from start to end, and the state record it owns.
#pragma once

#include "payload/payload.h"

struct Window;
struct Gauge;

// Exit status of a run that found its payload (a run without one ends with 0).
enum ExitStatus : int {
    exit_installed = 0,
    exit_aborted = 1,       // Escape at the intro picture
    exit_not_installed = 2, // the failure form of the completion screen
    // 3 is the platform's: the input ended, or the terminal was lost.
    exit_run_failed = 4 // installed, but the program run after it ended with a status other than 0
};

struct InstallerRun {
    PayloadStream payload;
    PayloadHeader header;
    EntryRecord entry;
    char destination[128];
    char drive_letter;
    bool aborted; // Escape at the intro, or the licence refused: nothing was written
    bool not_installed;
    // The installation file itself is damaged or incomplete, so none of its texts can be
    // trusted: the completion screen shows this instead (null while the file is sound).
    const char* file_problem;
    // Installing without the screen (--target): messages become lines on standard error, and
    // `quiet` leaves only the errors among them.
    bool unattended;
    bool quiet;
    // From the command line of a run without the screen: the licence accepted, no program run.
    bool licence_accepted;
    bool no_run;
    // The installation phase's windows and gauges, and the bytes of the files done before the
    // current one.
    Window* list_window;
    Window* gauge_window;
    Gauge* file_gauge;
    Gauge* total_gauge;
    u32 done_before;
};

// The run's state: one record for the whole program.
extern InstallerRun installer;

// False makes the installer read a payload as one that knows only flat payloads would: a folder
// table is then a file like any other. Tests set it.
extern bool folder_tables_read;

// False leaves out the check of the whole file before the run: a file cut short or changed while
// it is being installed is met by the installation itself, which tests reach this way.
extern bool whole_file_checked;

// Whether record `index` behind the table (or, at `end`, the end record there) is one the table
// describes; told on standard error when not. True for a payload without a table.
bool folder_table_fits(u16 index, bool end);
// The current entry's path in the destination, the entry being record `index` behind the table,
// which folder_table_fits has passed.
const char* entry_path(InstallerRun* run, u16 index);

// The program's entry: the first argument is the path of the program file.
int run_installer(int argc, char** argv);

// Destination, unpacking and read-me; returns when every entry has been dealt with or the
// destination dialogue was cancelled.
void run_installation(InstallerRun* run);

// Shows the completion screen in the form the run's flags select.
void show_completion(const InstallerRun* run);

// What a walk over the payload's records found.
constexpr u32 version_text_limit = 40; // as section_version holds it
struct PayloadSurvey {
    u32 files;
    u32 installed_bytes; // what the files unpack to
    u32 packed_bytes;    // their streams, as the installer file holds them
    u16 folders;
    u16 deepest; // the longest path below the destination: a file's, or an empty folder's
    u16 newest_date, newest_time;
    char version[version_text_limit + 1]; // "" where the payload carries none
    char existing[128];                   // the first file that stands in the destination, or ""
};

// Every record from where the payload stands to the end, nothing written, and the payload left
// where it stood. `each` (when there is one) is called with every file's record and its path in
// the destination; with `find_existing` the destination is looked at for each. A problem is told
// unless `silent`; false when the payload cannot be read to its end or its folders cannot be
// used.
bool survey_payload(InstallerRun* run, PayloadSurvey* survey, bool silent, bool find_existing,
                    void (*each)(const EntryRecord& entry, const char* path));

// The runs the options ask for; each returns the exit status. The payload stands at its header
// for --version and after it for the others.
int show_version(InstallerRun* run, bool found);
int list_installation(InstallerRun* run);
int show_info(InstallerRun* run);
int check_installation(InstallerRun* run, bool quiet);
// Into `directory` (a host path on POSIX), or with nullptr where the destination prompt would
// offer.
int install_unattended(InstallerRun* run, const char* directory, i16 overwrite, bool quiet);
