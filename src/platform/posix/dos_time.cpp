#include "platform/dos_date.h"
#include "platform/posix/host_basics.h"
#include "platform/posix/local_time.h"

long long unix_time_of_dos(u16 date, u16 time) {
    // Installed files mostly share a few dates.
    static u16 last_date = 0, last_time = 0;
    static long long last_result = -1;
    static bool known = false;
    if (known && date == last_date && time == last_time) return last_result;
    // mktime would carry a field out of its range into the next (month 0 is December of the
    // year before), so both layers take the same nearest real date and time instead.
    DosDateTime real = dos_date_time_clamped(date, time);
    last_result =
        local_time_to_unix((real.date >> 9) + 1980, (real.date >> 5) & 0x0F, real.date & 0x1F,
                           real.time >> 11, (real.time >> 5) & 0x3F, (real.time & 0x1F) * 2);
    last_date = date;
    last_time = time;
    known = true;
    return last_result;
}
