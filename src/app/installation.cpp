#include "app/installer_run.h"

// The installation phase is not built yet: a run that gets past the intro goes straight to the
// normal completion screen.
void run_installation(InstallerRun*) {}
