// Scripted keys for tests, with a look at the screen just before each key is taken.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/host.h"

struct ScreenAtKey {
    std::string cells; // all 4000 bytes
    u8 cursor_col, cursor_row;
    u8 cursor_start, cursor_end;
};

// What the screen showed at each key of the current script.
std::vector<ScreenAtKey>& screens_at_keys();

// Starts a script of key codes (kept alive here) and records the screen at each key.
void script_keys(const std::string& codes);

// Key codes of an extended key.
inline std::string extended(u8 scan) {
    return std::string(1, '\0') + char(scan);
}
