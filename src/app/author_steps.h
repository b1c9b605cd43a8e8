// What the author asks of a run besides its files: a licence accepted before the destination is
// asked for, and a program of the payload run in the destination after the last file. Both come
// from sections of the folder table, which the run loaded after the header.
#pragma once

#include "app/installer_run.h"

// The licence's path in the payload, or nullptr where the payload carries none.
const char* licence_name();

// The licence in the pager, then "Do you accept this licence [Yes/No]?". True when it was
// accepted (or there is none); No or Escape refuses it.
bool accept_licence_on_screen();

// A run without the screen: true where there is no licence or `accepted` says it was accepted
// on the command line; otherwise false after a line on standard error that names it.
bool accept_licence_unattended(bool accepted);

// The run wrote the file at `path` (its path in the payload) whole: only a program the run
// itself wrote is ever started after it.
void run_after_note_written(const char* path, bool executable);

// After a run that installed everything: the program to run in the destination, as
// "BIN\FROBCTL --self-test", into `shown` (at least 128 bytes); false where there is none, or
// the run did not write it, or it is no program, or its arguments cannot be handed over.
bool run_after_planned(char* shown, u32 capacity);

// The completion screen's question "Run ... now [Yes/No]?" and, after Yes, the program, whose
// outcome is written below. The run's exit status: exit_run_failed where the program could not
// be started or ended with a status other than 0.
int run_after_on_screen(InstallerRun* run);

// The same without the screen (unless `no_run`), the outcome on standard error.
int run_after_unattended(InstallerRun* run, bool no_run);
