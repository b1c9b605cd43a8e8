// Local time in the user's zone, read as the C library reads it: TZ (a POSIX rule string, or a
// zone file, ":file" or a name under $TZDIR or /usr/share/zoneinfo), else /etc/localtime (TZif
// versions 1 to 3, with the rule string of their footer), else UTC.
#pragma once

// The offset from UTC (seconds east) and whether daylight-saving time holds, at Unix time `t`.
void local_offset_at(long long t, int* offset, bool* dst);

// The Unix time of a local date and time (a real one: month 1-12, day of that month, ...), as
// glibc's mktime gives it with tm_isdst -1: where the zone's clocks skip the time or show it
// twice, its answer depends on the offset of the conversion before, and so does this one.
long long local_time_to_unix(int year, int month, int day, int hour, int minute, int second);

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
long long days_from_civil(int year, int month, int day);
