// Shows the emulated display on the user's terminal by escape sequences, or nothing when
// headless.
#pragma once

#include "platform/types.h"

struct TerminalCapabilities;

// The terminal (its cursor placed by the sequences of its terminfo entry), a terminal that cannot
// place its cursor (the screen's text is printed when it changed), or no screen at all (standard
// output is not a terminal).
enum class PresenterKind { headless, terminal, dumb };

void presenter_choose(PresenterKind kind);
PresenterKind presenter_kind();
// The mode byte the terminal calls for: 3 with colours, 7 without (or with NO_COLOR set).
u8 presenter_video_mode();
// Brings the terminal up to date with the display; takes the terminal on first use.
void presenter_show();
// The window changed its size, or may have: drawn again to the size it has now.
void presenter_resized();
// The window is too small for the screen, which it does not show.
bool presenter_too_small();
// The terminal takes UTF-8, as the locale says.
bool presenter_utf8();
// The terminal drawn on, its keys' sequences included; nullptr when there is none.
const TerminalCapabilities* presenter_terminal();
