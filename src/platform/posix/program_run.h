// Programs of the installation started after its last file: no shell, the program opened beneath
// its drive like any file the run writes, the terminal lent to it while it runs.
#pragma once

// The environment the programs get: the run's own, as the process received it.
void program_environment_set(char** environment);
