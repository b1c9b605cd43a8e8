/*
 * Feeds scripted key codes to the platform and records the display and cursor through a callback
 * at each key.
 */
#include "support/key_script.h"

namespace {

std::string script;
std::vector<ScreenAtKey> screens;

void remember(u32) {
    ScreenAtKey seen;
    seen.cells.assign(reinterpret_cast<const char*>(display_cells()), 4000);
    bios_get_cursor_pos(&seen.cursor_col, &seen.cursor_row);
    bios_get_cursor_shape(&seen.cursor_start, &seen.cursor_end);
    screens.push_back(seen);
}

} // namespace

std::vector<ScreenAtKey>& screens_at_keys() {
    return screens;
}

void script_keys(const std::string& codes) {
    // Copied before its address is handed over, so the caller's string may be a temporary.
    script = codes;
    screens.clear();
    keys_use_script(reinterpret_cast<const u8*>(script.data()), u32(script.size()));
    keys_observe(remember);
}
