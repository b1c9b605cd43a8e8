// The run of the installer from start to end, and the state record it owns.
#pragma once

#include "payload/folder_table.h"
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

// The entry being dealt with and where it goes.
struct EntryPlace {
    // The index of its record behind the folder table (which the run loaded after the header); a
    // flat payload has none, and its records keep their names alone.
    u16 record_index;
    // Its Linux name as the screen and the messages show it, where those are installed.
    const char* shown;
    // The destination (127), a backslash, the longest relative path joined to it (a folder of
    // 111, a backslash and a name of 12; or the read-me's 79) and the NUL, so nothing is ever cut.
    char target_path[256];
    // Its path relative to the destination: its folder, a backslash and its name.
    char relative_path[folder_path_limit + 1 + 13];
};

// The drive's free space as last asked, less what the files written since claim.
struct FreeSpaceCount {
    u32 counted;
    bool known;
};

// What became of the files, for the summary of a run without the screen.
struct FileTally {
    u32 installed;
    u32 kept;
    u32 failed;
};

// The fields the installation reads most come first: within 128 bytes of the start a field is
// reached through the run's pointer with a one-byte offset, where behind the header's 6 KB each
// access takes four: this order keeps some 350 bytes out of the DOS program's 64 KiB.
struct InstallerRun {
    PayloadStream payload;
    // Installing without the screen (--target): messages become lines on standard error, and
    // `quiet` leaves only the errors among them.
    bool unattended;
    bool quiet;
    bool aborted; // Escape at the intro, or the licence refused: nothing was written
    bool not_installed;
    // A pass that only counts and looks: what it meets is told later, or not.
    bool surveying;
    // From the command line of a run without the screen: the licence accepted, no program run.
    bool licence_accepted;
    bool no_run;
    char drive_letter;
    EntryRecord entry;
    // The installation phase's windows and gauges, and the bytes of the files done before the
    // current one.
    Window* list_window;
    Window* gauge_window;
    Gauge* file_gauge;
    Gauge* total_gauge;
    u32 done_before;
    FileTally files;
    EntryPlace place;
    FreeSpaceCount free_space;
    // The longest path the payload makes below its destination, known before the destination is
    // asked (0 until it is measured).
    u32 deepest_path;
    PayloadHeader header;
    char destination[128];
    // The installation file itself is damaged or incomplete, so none of its texts can be
    // trusted: the completion screen shows this instead (null while the file is sound).
    const char* file_problem;
};

// The run's state: one record for the whole program.
extern InstallerRun installer;

// False makes the installer read a payload as one that knows only flat payloads would: a folder
// table is then a file like any other. Tests set it.
extern bool folder_tables_read;

// False leaves out the check of the whole file before the run: a file cut short or changed while
// it is being installed is met by the installation itself, which tests reach this way.
extern bool whole_file_checked;

// The program's entry: the first argument is the path of the program file.
int run_installer(int argc, char** argv);

// Shows the completion screen in the form the run's flags select.
void show_completion(const InstallerRun* run);
