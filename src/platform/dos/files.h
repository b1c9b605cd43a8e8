// DOS file services: the platform's file functions, and the temporary files that an early end
// must not leave behind.
#pragma once

// Has an early end remove the temporary file of every replacement still open.
void dos_files_start();
