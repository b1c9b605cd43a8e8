// Text helpers for the freestanding core, which has no C library to lean on.
#pragma once

#include "platform/types.h"

// Characters in front of the NUL.
u32 text_length(const char* text);
