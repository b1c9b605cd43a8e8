// The start and end of a run on POSIX (platform_start and platform_finish of
// platform/platform.h), and the fresh start tests begin from.
#pragma once

// Back to a fresh start: display, keys, drives (C: at the current directory), files, memory hook.
void platform_reset_for_tests();
