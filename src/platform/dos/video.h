// Text video memory and the video BIOS, and the display as the run found it.
#pragma once

#include "platform/types.h"

// Notes the console's attribute and cursor shape, and has an early end give the display back
// as a DOS prompt expects it.
void dos_video_start();

// The text attribute at the cursor when the run started: the console's own colours.
u8 dos_start_console_attribute();
