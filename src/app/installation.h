// The installation on the screen: the main screen, the destination dialogue, every file of the
// payload in order, the read-me, and the destination made current.
#pragma once

struct InstallerRun;

// Destination, unpacking and read-me; returns when every entry has been dealt with or the
// destination dialogue was cancelled.
void run_installation(InstallerRun* run);
