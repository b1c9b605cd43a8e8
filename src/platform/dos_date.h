// DOS file dates and times as they are stored: date bits 15-9 the year from 1980, 8-5 the
// month, 4-0 the day; time bits 15-11 the hour, 10-5 the minute, 4-0 the seconds halved.
#pragma once

#include "platform/types.h"

struct DosDateTime {
    u16 date, time;
};

// The nearest real date and time, each field brought into its range on its own: month 1-12,
// day 1 to the month's length, hour 0-23, minute 0-59, seconds 0-58. A real date and time comes
// back unchanged; date 0 becomes 1980-01-01. Every year the date can hold (1980-2107) is real.
DosDateTime dos_date_time_clamped(u16 date, u16 time);
