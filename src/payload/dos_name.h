// The rule for the names a payload may give its files. Names decide where files go, so the
// installer writes nothing else, and the packing tool refuses to pack anything else.
#pragma once

#include "platform/types.h"

// A plain DOS name: 1 to 8 characters, optionally a full stop and 1 to 3 more, none of them a
// control character, a blank or one of " * + , . / : ; < = > ? [ \ ] |, and not a device's
// name. `length` characters are looked at, NULs among them refused.
bool plain_dos_name(const char* name, u32 length);
bool plain_dos_name(const char* name);

// A character DOS refuses in any file or directory name: a control character or one of
// " * + , / : ; < = > ? [ \ ] |. A plain name refuses blanks besides, and has its one full stop
// between name and extension; a path typed or translated takes its own characters through.
inline bool dos_refused_character(u8 ch) {
    if (ch < 0x20) return true;
    for (const char* refused = "\"*+,/:;<=>?[\\]|"; *refused != '\0'; ++refused)
        if (u8(*refused) == ch) return true;
    return false;
}

// The name of a DOS device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CLOCK$), in any case and
// with or without an extension: DOS opens the device for it, whatever the directory, so a file
// of that name could never be written and reading it could wait for a key or a port.
bool dos_device_name(const char* name, u32 length);

// A relative path of plain names joined by single backslashes, such as DOCS\README.TXT.
bool plain_relative_path(const char* path);
