// Text video memory, the video BIOS and the console, emulated in memory: the display state the
// presenter shows and the tests read.
#pragma once

#include "platform/platform.h"

constexpr int screen_cells = screen_width * screen_height;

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
// The longest text screen_text can make, with its terminator.
constexpr u32 screen_text_capacity = screen_cells * 3 + screen_height + 1;

// How the final screen is left on the terminal: as plain text, or in its colours for a terminal
// of 8 or of 16 colours, as DOS leaves its screen.
enum class FinalColours { none, eight, sixteen };
void display_final_colours(FinalColours colours);
// The final screen's text with each cell's colours as SGR sequences. Cells in the console's
// attribute stand in the terminal's own colours, so the shell's prompt that follows looks as it
// always does; a row keeps its trailing blanks where they are coloured, and every row ends in
// the terminal's own colours. Returns the length (the text is cut to fit `capacity`).
u32 screen_text_in_colour(char* out, u32 capacity, FinalColours colours);
// The longest text screen_text_in_colour can make: per cell its glyph and at most
// "\e[0;1;5;97;107m", per row the reset and the line feed, and the terminator.
constexpr u32 screen_colour_text_capacity = screen_cells * (3 + 16) + screen_height * 5 + 1;
