// What DOS tells and changes of entries beside their contents: attributes, directories, free
// space, and a file's date and time (the services are declared in platform/platform.h).
#pragma once

// Free space that disk_free reports for every drive, or -1 for the host's own.
void disk_free_for_tests(long long bytes);
// Writes to new files past `bytes` in all fail as on a full disk, and disk_free reports what is
// left of them; -1 is the host's own disk.
void disk_capacity_for_tests(long long bytes);
// How many times disk_free was asked since the last reset.
unsigned long disk_free_asks_for_tests();
// Back to the host's own free space.
void file_info_reset();
