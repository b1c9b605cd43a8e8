// Progress bars inside a window's text area: a run of solid blocks, then blanks.
#pragma once

#include "screen/window.h"

struct Gauge {
    i16 x;          // interior column of the first cell
    i16 y;          // interior row
    i16 width;      // cells
    u32 last_drawn; // the value the bar shows
    u32 maximum;    // the value at which the bar is full
    u32 value;      // set by the gauge's owner
};

// The new gauge in the window's first free slot, or null when all ten are taken.
Gauge* gauge_add(Window* window, i16 x, i16 y, i16 width, u32 maximum);
// Redraws the bar when its value has changed since it was last drawn.
void gauge_draw(Window* window, Gauge* gauge);
void gauges_draw_all(Window* window);
