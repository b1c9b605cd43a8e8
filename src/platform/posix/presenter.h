// Shows the emulated display on the user's terminal with ncursesw, or nothing when headless.
#pragma once

#include "platform/posix/lifecycle.h"

void presenter_choose(PresenterKind kind);
PresenterKind presenter_kind();
// The mode byte the terminal calls for: 3 with colours, 7 without (or with NO_COLOR set).
u8 presenter_video_mode();
// Brings the terminal up to date with the display; takes the terminal on first use.
void presenter_show();
// Gives the terminal back for a suspension, and takes it again, redrawn, on resuming.
void presenter_suspend();
void presenter_resume();
// Reads one key from the terminal as DOS codes; returns their count (1 or 2).
int presenter_read_key(u8 codes[2]);
