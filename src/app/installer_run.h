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

// The runs the options ask for; each returns the exit status. The payload stands at its header
// for --version and after it for the others.
int show_version(InstallerRun* run, bool found);
int list_installation(InstallerRun* run);
int check_installation(InstallerRun* run, bool quiet);
int install_unattended(InstallerRun* run, const char* directory, i16 overwrite, bool quiet);
