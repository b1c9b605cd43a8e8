/*
 * Progress bars live in a window's slots: the owner changes a gauge's value, and the next draw
 * repaints the bar if that value differs from the one last drawn.
 */
#include "screen/gauge.h"

#include "platform/platform.h"

Gauge* gauge_add(Window* window, i16 x, i16 y, i16 width, u32 maximum) {
    for (Gauge*& slot : window->gauges) {
        if (slot != nullptr) continue;
        auto* gauge = static_cast<Gauge*>(mem_alloc(sizeof(Gauge)));
        if (gauge == nullptr) platform_fatal("not enough memory for a window");
        gauge->x = x;
        gauge->y = y;
        gauge->width = width;
        // Equal to value, so no bar is painted until the value leaves 0.
        gauge->last_drawn = 0;
        gauge->maximum = maximum;
        gauge->value = 0;
        slot = gauge;
        return gauge;
    }
    return nullptr;
}

void gauge_draw(Window* window, Gauge* gauge) {
    if (gauge->value == gauge->last_drawn) return;
    gauge->last_drawn = gauge->value;
    u32 width = gauge->width > 0 ? u32(gauge->width) : 0;
    if (width > 127) width = 127;
    u32 fill = width;
    // A maximum of 0 ends up as a full bar and is not divided by. A value of 3000 out of 9000
    // gives share 85, and 85 * 30 / 256 fills 9 of 30 cells.
    if (gauge->last_drawn < gauge->maximum) {
        // The share in steps of 1/256; the product needs up to 40 bits.
        unsigned long long share = (unsigned long long)gauge->last_drawn * 256 / gauge->maximum;
        fill = u32(share * width / 256);
    }
    char bar[128];
    for (u32 i = 0; i < width; ++i) bar[i] = i < fill ? char(0xDB) : ' ';
    bar[width] = '\0';
    put_cells(window_cell(window, gauge->x, gauge->y), bar, window->gauge_attr);
}

void gauges_draw_all(Window* window) {
    for (Gauge* gauge : window->gauges) {
        // gauge_add takes the first free slot, so the first empty one ends the walk.
        if (gauge == nullptr) return;
        gauge_draw(window, gauge);
    }
}
