#include "platform/posix/local_time.h"

#include <fcntl.h>

#include "platform/format.h"
#include "platform/posix/process.h"
#include "platform/posix/system_calls.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {

// A POSIX rule: standard time, and daylight-saving time between two changes a year.
struct RuleDate {
    char kind; // 'J' day 1-365 without Feb 29, 'D' day 0-365, 'M' month.week.weekday
    int day, week, month;
    int seconds; // the local time of the change, which may lie outside 0-24 h
};
struct ZoneRule {
    int standard_offset; // seconds east of UTC
    int daylight_offset;
    bool has_daylight;
    RuleDate start, end;
};

constexpr int most_transitions = 2000;
constexpr int most_types = 256;
struct ZoneType {
    int offset;
    bool daylight;
};
struct Zone {
    int transition_count;
    int type_count;
    long long transitions[most_transitions];
    u8 transition_types[most_transitions];
    ZoneType types[most_types];
    bool has_rule; // times past the last transition (or all, without a file) go by the rule
    ZoneRule rule;
};

Zone zone;
char zone_source[256]; // the TZ the zone was read for; "\1" for none read yet
bool zone_read = false;
bool tz_was_set = false;
long long last_offset_guess = 0; // mktime's own memory of the offset it found last

// ---- POSIX rule strings ------------------------------------------------------------------

bool parse_number(const char** at, int* value) {
    const char* p = *at;
    if (*p < '0' || *p > '9') return false;
    int n = 0;
    while (*p >= '0' && *p <= '9' && n < 100000) n = n * 10 + (*p++ - '0');
    *value = n;
    *at = p;
    return true;
}

// [+-]hh[:mm[:ss]] as seconds (hours up to 167, as zone files' rules may have).
bool parse_time(const char** at, int* seconds) {
    int sign = **at == '-' ? -1 : 1;
    if (**at == '+' || **at == '-') ++*at;
    int total = 0, part = 0;
    for (int unit = 3600;; unit /= 60) {
        if (!parse_number(at, &part) || part > (unit == 3600 ? 167 : 59)) return false;
        total += part * unit;
        if (unit == 1 || **at != ':') break;
        ++*at;
    }
    *seconds = sign * total;
    return true;
}

// A zone's name: three or more letters, or <anything but '>'> with signs and digits.
bool parse_name(const char** at) {
    const char* p = *at;
    if (*p == '<') {
        ++p;
        while (*p != '\0' && *p != '>') ++p;
        if (*p != '>') return false;
        *at = p + 1;
        return true;
    }
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) ++p;
    if (p - *at < 3) return false;
    *at = p;
    return true;
}

bool parse_rule_date(const char** at, RuleDate* date) {
    const char* p = *at;
    char kind = *p == 'J' || *p == 'M' ? *p++ : 'D';
    int first = 0;
    if (!parse_number(&p, &first)) return false;
    *date = RuleDate{kind, first, 0, 0, 2 * 3600};
    if (kind == 'M') {
        date->month = first;
        if (*p++ != '.' || !parse_number(&p, &date->week) || *p++ != '.' ||
            !parse_number(&p, &date->day) || first < 1 || first > 12 || date->week < 1 ||
            date->week > 5 || date->day > 6)
            return false;
    } else if (first > 365 || (kind == 'J' && first < 1)) {
        return false;
    }
    if (*p == '/') {
        ++p;
        if (!parse_time(&p, &date->seconds)) return false;
    }
    *at = p;
    return true;
}

// std offset [dst [offset] [,start[/time],end[/time]]]; the offsets count west of UTC. False
// when not even the standard time can be read; a daylight-saving part that cannot be read is
// left out, as the C library leaves it.
bool parse_rule(const char* text, ZoneRule* rule) {
    *rule = ZoneRule{};
    const char* at = text;
    int west = 0;
    if (!parse_name(&at) || !parse_time(&at, &west)) return false;
    rule->standard_offset = -west;
    if (*at == '\0' || !parse_name(&at)) return true;
    ZoneRule with_daylight = *rule;
    with_daylight.has_daylight = true;
    with_daylight.daylight_offset = rule->standard_offset + 3600;
    if (*at != ',' && *at != '\0') {
        if (!parse_time(&at, &west)) return true;
        with_daylight.daylight_offset = -west;
    }
    if (*at == '\0') {
        // No dates: the United States' since 2007, as the C library takes them.
        with_daylight.start = RuleDate{'M', 0, 2, 3, 7200};
        with_daylight.end = RuleDate{'M', 0, 1, 11, 7200};
    } else if (*at++ != ',' || !parse_rule_date(&at, &with_daylight.start) || *at++ != ',' ||
               !parse_rule_date(&at, &with_daylight.end) || *at != '\0') {
        return true;
    }
    *rule = with_daylight;
    return true;
}

bool leap_year(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The local time a rule's date and time stand for in `year`, in seconds from 1970 as if UTC.
long long rule_local_seconds(const RuleDate& date, int year) {
    long long days;
    if (date.kind == 'J') {
        days = days_from_civil(year, 1, 1) + date.day - 1;
        if (leap_year(year) && date.day >= 60) ++days;
    } else if (date.kind == 'D') {
        days = days_from_civil(year, 1, 1) + date.day;
    } else {
        // The week-th `day` of the month (5: its last); 1970-01-01 was a Thursday.
        long long first = days_from_civil(year, date.month, 1);
        int weekday_of_first = int(((first % 7) + 7 + 4) % 7);
        int day = (date.day - weekday_of_first + 7) % 7 + 1 + (date.week - 1) * 7;
        // Month 13 is January of the next year.
        int length = int(days_from_civil(year, date.month + 1, 1) - first);
        while (day > length) day -= 7;
        days = first + day - 1;
    }
    return days * 86400 + date.seconds;
}

long long floor_divide(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

int year_of_unix(long long t) {
    int year = int(1970 + floor_divide(t, 31556952)); // the mean Gregorian year: off by one at most
    if (days_from_civil(year + 1, 1, 1) * 86400 <= t) return year + 1;
    if (days_from_civil(year, 1, 1) * 86400 > t) return year - 1;
    return year;
}

// The rule at `t`, with the changes of t's year in UTC, as the C library reckons them.
void rule_offset_at(const ZoneRule& rule, long long t, int* offset, bool* dst) {
    *offset = rule.standard_offset;
    *dst = false;
    if (!rule.has_daylight) return;
    int year = year_of_unix(t);
    long long start = rule_local_seconds(rule.start, year) - rule.standard_offset;
    long long end = rule_local_seconds(rule.end, year) - rule.daylight_offset;
    bool in_daylight = start < end ? t >= start && t < end : !(t >= end && t < start);
    if (in_daylight) {
        *offset = rule.daylight_offset;
        *dst = true;
    }
}

// ---- Zone files (TZif) -------------------------------------------------------------------

u8 file_bytes[65536];

long long big_endian(const u8* at, int bytes) {
    unsigned long long value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
    if (bytes == 4) return (long long)(i32(u32(value)));
    return (long long)value;
}

// One data block: version 1's with 32-bit times, or the 64-bit one of versions 2 and 3. Returns
// the bytes it took, 0 when it does not fit.
u32 parse_block(const u8* at, u32 size, int time_bytes, bool keep) {
    if (size < 44 || at[0] != 'T' || at[1] != 'Z' || at[2] != 'i' || at[3] != 'f') return 0;
    long long counts[6];
    for (int i = 0; i < 6; ++i) counts[i] = big_endian(at + 20 + 4 * i, 4);
    long long ut_count = counts[0], std_count = counts[1], leap_count = counts[2];
    long long time_count = counts[3], type_count = counts[4], char_count = counts[5];
    for (long long count : counts)
        if (count < 0 || count > 65536) return 0;
    unsigned long long length = 44 + time_count * (time_bytes + 1) + type_count * 6 + char_count +
                                leap_count * (time_bytes + 4) + std_count + ut_count;
    if (length > size || type_count == 0 || type_count > most_types ||
        time_count > most_transitions)
        return 0;
    if (keep) {
        const u8* times = at + 44;
        const u8* indices = times + time_count * time_bytes;
        const u8* types = indices + time_count;
        for (long long i = 0; i < type_count; ++i) {
            zone.types[i].offset = int(big_endian(types + 6 * i, 4));
            zone.types[i].daylight = types[6 * i + 4] != 0;
        }
        for (long long i = 0; i < time_count; ++i) {
            if (indices[i] >= type_count) return 0;
            zone.transitions[i] = big_endian(times + i * time_bytes, time_bytes);
            zone.transition_types[i] = indices[i];
        }
        zone.transition_count = int(time_count);
        zone.type_count = int(type_count);
    }
    return u32(length);
}

bool read_zone_file(const char* path) {
    long read = read_whole_file(path, file_bytes, sizeof file_bytes);
    if (read < 0) return false;
    u32 size = u32(read);
    if (size < 44) return false;
    const u8 version = file_bytes[4];
    if (version == 0) return parse_block(file_bytes, size, 4, true) != 0;
    // Past version 1's block to the 64-bit one, and the rule string after it.
    u32 first = parse_block(file_bytes, size, 4, false);
    if (first == 0) return false;
    u32 second = parse_block(file_bytes + first, size - first, 8, true);
    if (second == 0) return false;
    u32 at = first + second;
    if (at < size && file_bytes[at] == '\n') {
        char rule[256];
        u32 length = 0;
        for (++at; at < size && file_bytes[at] != '\n' && length + 1 < sizeof rule; ++at)
            rule[length++] = char(file_bytes[at]);
        rule[length] = '\0';
        if (at < size && length > 0) zone.has_rule = parse_rule(rule, &zone.rule);
    }
    return true;
}

void read_zone() {
    zone.transition_count = 0;
    zone.type_count = 0;
    zone.has_rule = false;
    const char* tz = environment_value("TZ");
    if (tz == nullptr) {
        if (!read_zone_file("/etc/localtime")) zone.type_count = 0; // UTC
        return;
    }
    if (tz[0] == '\0') return; // UTC
    if (tz[0] == ':') ++tz;
    char path[512];
    const char* directory = environment_value("TZDIR");
    if (tz[0] == '/')
        format_text(path, sizeof path, "%s", tz);
    else
        format_text(
            path, sizeof path, "%s/%s",
            directory != nullptr && directory[0] != '\0' ? directory : "/usr/share/zoneinfo", tz);
    if (tz[0] != '\0' && read_zone_file(path)) return;
    zone.transition_count = zone.type_count = 0;
    zone.has_rule = parse_rule(tz, &zone.rule);
}

// The zone as TZ names it now: read again whenever TZ changed, as the C library's tzset does.
void ensure_zone() {
    const char* tz = environment_value("TZ");
    bool set = tz != nullptr;
    if (zone_read && set == tz_was_set && (!set || text_same(tz, zone_source))) return;
    zone_read = true;
    tz_was_set = set;
    format_text(zone_source, sizeof zone_source, "%s", set ? tz : "");
    read_zone();
}

// The broken-down local time of `t` as seconds from 1970 as if UTC.
long long local_seconds_at(long long t, bool* dst) {
    int offset = 0;
    local_offset_at(t, &offset, dst);
    return t + offset;
}

} // namespace

long long days_from_civil(int year, int month, int day) {
    long long y = (long long)year - (month <= 2 ? 1 : 0);
    long long era = floor_divide(y, 400);
    long long yoe = y - era * 400;
    long long mp = (month + 9) % 12;
    long long doy = (153 * mp + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void local_offset_at(long long t, int* offset, bool* dst) {
    ensure_zone();
    *offset = 0;
    *dst = false;
    if (zone.type_count == 0) {
        if (zone.has_rule) rule_offset_at(zone.rule, t, offset, dst);
        return;
    }
    int count = zone.transition_count;
    const ZoneType* type;
    if (count == 0 || t < zone.transitions[0]) {
        // Before the first change: the first standard time of the file (or its first type).
        int i = 0;
        while (i < zone.type_count && zone.types[i].daylight) ++i;
        type = &zone.types[i == zone.type_count ? 0 : i];
    } else if (t >= zone.transitions[count - 1] && zone.has_rule) {
        rule_offset_at(zone.rule, t, offset, dst);
        return;
    } else {
        // The last change at or before t.
        int low = 0, high = count - 1;
        while (low < high) {
            int middle = (low + high + 1) / 2;
            if (zone.transitions[middle] <= t)
                low = middle;
            else
                high = middle - 1;
        }
        type = &zone.types[zone.transition_types[low]];
    }
    *offset = type->offset;
    *dst = type->daylight;
}

// mktime's way: guess the offset found last, convert, and correct by the difference until the
// conversion gives the time asked. Where two guesses take turns (a time the clocks skip), the
// one in daylight-saving time stands when only one of them is, else the one reached first.
long long local_time_to_unix(int year, int month, int day, int hour, int minute, int second) {
    const long long wanted =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    long long t = wanted + last_offset_guess;
    long long t1 = t, t2 = t;
    bool previous_dst = false;
    for (int probes_left = 6;;) {
        bool dst = false;
        long long difference = wanted - local_seconds_at(t, &dst);
        if (difference == 0) break;
        if (t == t1 && t != t2 && (dst || !previous_dst)) break;
        if (--probes_left == 0) return -1;
        t1 = t2;
        t2 = t;
        t += difference;
        previous_dst = dst;
    }
    last_offset_guess = t - wanted;
    return t;
}
