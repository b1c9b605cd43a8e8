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
