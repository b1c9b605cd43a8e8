// The POSIX stand-in for DOS and the BIOS: what the presenter, the key sources and the tests
// reach beyond the core's own interface.
#pragma once

#include "platform/platform.h"

// ---- Emulated display state -----------------------------------------------------------------
constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int screen_cells = screen_columns * screen_rows;

struct DisplayState {
    u8 mode;         // the BIOS video mode byte
    bool blink;      // attribute bit 7 blinks (true) or brightens the background (false)
    u8 cursor_start; // cursor shape: first and last scan line; start bit 5 hides it
    u8 cursor_end;
    u8 cursor_col; // 0-based
    u8 cursor_row;
    u8 console_attr; // attribute that console_clear and scrolling fill with
    bool taken;      // the run has used the screen: its text is shown when the run ends
};

DisplayState& display();
// The cells the user sees now: the video memory of the current mode's segment.
const u8* display_cells();
bool cursor_hidden(const DisplayState& state);
// Puts the emulated display back to the state a fresh DOS session starts in.
void display_reset(u8 mode);

// The final screen's text: code page 437 as UTF-8, one line a row, trailing blanks and trailing
// empty rows dropped. Returns the length (the text is cut to fit `capacity`).
u32 screen_text(char* out, u32 capacity);

// ---- Keys ---------------------------------------------------------------------------------------

// Maps a key reported by curses (`is_key_code` for KEY_* values, else a character) to DOS codes.
// Returns the number of codes stored in `codes` (0, 1 or 2).
int dos_key_from_curses(bool is_key_code, u32 key, u8 codes[2]);
// Tests hand the keys of a run as a script; the run ends as at the end of input after the last.
void keys_use_script(const u8* codes, u32 count);
// How many codes of the script the run has taken.
u32 keys_script_taken();
// Called with the index of each scripted key just before the run receives it, so a test can
// look at the screen the key was pressed on.
void keys_observe(void (*observer)(u32 index));

// ---- Drives and paths ---------------------------------------------------------------------------

enum class PathResult { ok, invalid_name, no_drive, not_found, too_long };
enum class PathUse { existing, create };
// Maps drive letter ('A'-'Z') to a host directory, or removes it with null.
bool drive_map(char letter, const char* host_dir);
// Translates a DOS path into a host path. Every level is matched to an existing host entry
// regardless of case; with PathUse::create the last level may be new and is then lower case.
PathResult dos_to_host_path(const char* dos_path, PathUse use, char* host, u32 capacity);

// The local time a DOS date and time stand for, as a Unix time; -1 when there is none.
long long unix_time_of_dos(u16 date, u16 time);

// The current directory of a drive below its root, in host form ("" at the root).
const char* drive_current_directory(char letter);

// ---- Tests --------------------------------------------------------------------------------------
// Free space that disk_free reports for every drive, or -1 for the host's own.
void disk_free_for_tests(long long bytes);
// Back to a fresh start: display, keys, drives (C: at the current directory), memory hook.
void platform_reset_for_tests();
// The allocation after `successes` more successful ones fails; -1 turns the hook off.
void mem_fail_after(i32 successes);
