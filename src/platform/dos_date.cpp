/*
 * Unpacks a DOS date and time into fields, clamps each except the year, which seven bits cannot
 * take out of range, and packs them again.
 */
#include "platform/dos_date.h"

namespace {

u16 clamped(u16 value, u16 low, u16 high) {
    return value < low ? low : value > high ? high : value;
}

bool leap_year(u16 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

u16 month_length(u16 year, u16 month) {
    constexpr u8 lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : lengths[month - 1];
}

} // namespace

DosDateTime dos_date_time_clamped(u16 date, u16 time) {
    u16 year_offset = date >> 9;
    u16 month = clamped((date >> 5) & 0x0F, 1, 12);
    // Needs the month already clamped, because month_length indexes its table with month - 1; 30
    // February 1981 becomes the 28th.
    u16 day = clamped(date & 0x1F, 1, month_length(u16(1980 + year_offset), month));
    u16 hour = clamped(time >> 11, 0, 23);
    u16 minute = clamped((time >> 5) & 0x3F, 0, 59);
    u16 halved_seconds = clamped(time & 0x1F, 0, 29);
    return {u16(year_offset << 9 | month << 5 | day),
            u16(hour << 11 | minute << 5 | halved_seconds)};
}
