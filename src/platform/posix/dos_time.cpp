#include <ctime>

#include "platform/dos_date.h"
#include "platform/posix/host_basics.h"

long long unix_time_of_dos(u16 date, u16 time) {
    // Installed files mostly share a few dates; the conversion reads the zone file each time.
    static u16 last_date = 0, last_time = 0;
    static long long last_result = -1;
    static bool known = false;
    if (known && date == last_date && time == last_time) return last_result;
    // mktime would carry a field out of its range into the next (month 0 is December of the
    // year before), so both layers take the same nearest real date and time instead.
    DosDateTime real = dos_date_time_clamped(date, time);
    std::tm local{};
    local.tm_year = (real.date >> 9) + 80;
    local.tm_mon = ((real.date >> 5) & 0x0F) - 1;
    local.tm_mday = real.date & 0x1F;
    local.tm_hour = real.time >> 11;
    local.tm_min = (real.time >> 5) & 0x3F;
    local.tm_sec = (real.time & 0x1F) * 2;
    local.tm_isdst = -1;
    last_result = std::mktime(&local);
    last_date = date;
    last_time = time;
    known = true;
    return last_result;
}
