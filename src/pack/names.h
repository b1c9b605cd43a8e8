// Names and texts as the packing tool checks and shows them.
#pragma once

#include <string>

namespace pack {

// A text as a terminal may show it: control characters and bytes that are not ASCII as code
// page 437 glyphs in UTF-8, so nothing from a payload drives the terminal.
std::string printable(const std::string& text);

// A plain DOS name by the installer's own rule: 1 to 8 characters, optionally a full stop and
// 1 to 3 more, none of them a control character, a blank or one of " * + , . / : ; < = > ? [ \ ] |.
bool plain_dos_name(const std::string& name);

// The name of a DOS device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CLOCK$), with or without
// an extension, in any case: DOS would open the device, so it is no file's name.
bool dos_device_name(const std::string& name);

// A folder inside the destination: DOS 8.3 names, none of them a device, joined by single
// backslashes.
bool plain_folder_path(const std::string& folder);

// The folder and the name joined as a path relative to the destination.
std::string relative_path(const std::string& folder, const std::string& name);

// The text with its letters in upper case, as DOS keeps and compares names.
std::string dos_upper(std::string text);

// A DOS path as the installer has always written it on a POSIX system: ASCII letters in lower
// case, slashes for backslashes.
std::string dos_path_as_linux(std::string path);

} // namespace pack
