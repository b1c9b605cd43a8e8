// The runs without the screen that the options ask for: the version, the listing, the
// information, the check, and the installation into a directory given or offered. Each returns
// the exit status. The payload stands at its header for --version and after it for the others.
#pragma once

#include "platform/types.h"

struct InstallerRun;

int show_version(InstallerRun* run, bool found);
int list_installation(InstallerRun* run);
int show_info(InstallerRun* run);
int check_installation(InstallerRun* run, bool quiet);
// Into `directory` (a host path on POSIX), or with nullptr where the destination prompt would
// offer.
int install_unattended(InstallerRun* run, const char* directory, i16 overwrite, bool quiet);
