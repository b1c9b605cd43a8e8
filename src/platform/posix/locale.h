// The character set the user's locale names, read from the environment as the C library's
// setlocale(LC_CTYPE, "") reads it, without loading any locale.
#pragma once

// Whether `name` (such as "en_US.UTF-8", "C.utf8", "de_DE.UTF-8@euro") names UTF-8: its code
// set, between the '.' and any '@', compared as glibc normalizes it (case and '-' ignored).
bool locale_names_utf8(const char* name);
// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty, in POSIX order, names UTF-8.
bool locale_is_utf8();
