#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/local_time.h"
#include "support/temp_dir.h"

namespace {

// The C library's answer for a local time, tm_isdst -1 as the installer asks.
long long libc_mktime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void use_zone(const char* tz) {
    if (tz == nullptr)
        unsetenv("TZ");
    else
        setenv("TZ", tz, 1);
    tzset();
}

struct Civil {
    int year, month, day;
};

Civil civil_of_days(long long days) {
    std::time_t t = std::time_t(days * 86400);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}

// Each local time of the DOS range (1980 to 2107) that matters for the zone: noon of every day,
// and every quarter of an hour (some at :58 seconds) of the two days around each day whose noon
// has another offset than the noon before. Both ways ask in the same order: where a time is
// skipped or shown twice, mktime's answer depends on the call before, and so does ours.
int compare_zone(const char* tz) {
    use_zone(tz);
    int mismatches = 0;
    auto same = [&](int year, int month, int day, int hour, int minute, int second) {
        long long expected = libc_mktime(year, month, day, hour, minute, second);
        long long ours = local_time_to_unix(year, month, day, hour, minute, second);
        if (expected != ours && ++mismatches <= 5)
            ADD_FAILURE() << tz << ": " << year << "-" << month << "-" << day << " " << hour << ":"
                          << minute << ":" << second << " mktime " << expected << ", ours " << ours;
    };
    // The same offset found last on both sides: an unambiguous time first.
    same(2000, 1, 15, 12, 0, 0);
    const long long first = days_from_civil(1980, 1, 1), last = days_from_civil(2107, 12, 31);
    long long previous_offset = 0;
    for (long long days = first; days <= last; ++days) {
        Civil date = civil_of_days(days);
        long long noon = libc_mktime(date.year, date.month, date.day, 12, 0, 0);
        same(date.year, date.month, date.day, 12, 0, 0);
        long long offset = noon - (days * 86400 + 12 * 3600);
        if (days > first && offset != previous_offset) {
            for (long long around = days - 1; around <= days; ++around) {
                Civil edge = civil_of_days(around);
                for (int quarter = 0; quarter < 96; ++quarter)
                    same(edge.year, edge.month, edge.day, quarter / 4, quarter % 4 * 15,
                         quarter % 8 == 1 ? 58 : 0);
                // And back again, the other way through the change.
                for (int quarter = 95; quarter >= 0; --quarter)
                    same(edge.year, edge.month, edge.day, quarter / 4, quarter % 4 * 15, 0);
            }
        }
        previous_offset = offset;
    }
    same(1980, 1, 1, 0, 0, 0);
    same(2107, 12, 31, 23, 59, 58);
    return mismatches;
}

bool zone_file_exists(const char* name) {
    return file_exists(std::string("/usr/share/zoneinfo/") + name);
}

} // namespace

// Zones of every kind: daylight-saving time both ways round the year, the southern hemisphere,
// offsets of half and quarter hours (and a half-hour daylight shift), zones whose rules changed
// (daylight-saving time given up, a day skipped, a negative daylight shift), rules past the last
// change from the file's footer, and no daylight-saving time at all.
TEST(LocalTime, EqualsMktimeInTheZonesOfTheSystem) {
    const char* zones[] = {"America/New_York",    "Europe/Berlin",     "Europe/London",
                           "Europe/Dublin",       "Australia/Sydney",  "Australia/Adelaide",
                           "Australia/Lord_Howe", "America/Sao_Paulo", "America/Santiago",
                           "Asia/Kolkata",        "Asia/Kathmandu",    "America/St_Johns",
                           "Pacific/Chatham",     "Asia/Tehran",       "Europe/Moscow",
                           "Pacific/Apia",        "Africa/Casablanca", "America/Nuuk",
                           "America/Havana",      "Asia/Gaza",         "Antarctica/Troll",
                           "America/Caracas",     "Asia/Tokyo",        "America/Phoenix",
                           "Pacific/Kiritimati",  "Etc/GMT+5",         "UTC"};
    int checked = 0;
    for (const char* zone : zones) {
        if (!zone_file_exists(zone)) continue;
        SCOPED_TRACE(zone);
        EXPECT_EQ(compare_zone(zone), 0);
        ++checked;
    }
    EXPECT_GE(checked, 20) << "the system has too few zone files for the comparison";
    unsetenv("TZ");
    tzset();
}

// TZ's other forms: ":name", a path, POSIX rule strings (northern and southern, Julian days with
// and without February 29, a change at a negative or a late hour), an empty TZ and none at all
// (/etc/localtime, or UTC where there is none).
TEST(LocalTime, EqualsMktimeForEachFormOfTz) {
    const char* forms[] = {":Europe/Paris",
                           "/usr/share/zoneinfo/America/Chicago",
                           "EST5EDT,M3.2.0,M11.1.0",
                           "AEST-10AEDT,M10.1.0,M4.1.0/3",
                           "<+0330>-3:30<+0430>,J79/24,J263/24",
                           "XXX3YYY,J60/2,300/1:30",
                           "ABC-5:45DEF-6:45,M3.5.0/-1,M10.5.0/25",
                           "IST-5:30",
                           "",
                           nullptr};
    for (const char* tz : forms) {
        SCOPED_TRACE(tz == nullptr ? "(no TZ)" : tz);
        EXPECT_EQ(compare_zone(tz), 0);
    }
    unsetenv("TZ");
    tzset();
}

TEST(LocalTime, OffsetsOfAZoneFileAndOfItsFooterRule) {
    if (!zone_file_exists("America/New_York")) GTEST_SKIP() << "no zone files";
    use_zone("America/New_York");
    int offset = 0;
    bool dst = false;
    // 1990 from the file's changes, 2100 from the rule after its last one.
    for (long long year : {1990, 2100}) {
        local_offset_at(days_from_civil(int(year), 1, 15) * 86400, &offset, &dst);
        EXPECT_EQ(offset, -5 * 3600);
        EXPECT_FALSE(dst);
        local_offset_at(days_from_civil(int(year), 7, 15) * 86400, &offset, &dst);
        EXPECT_EQ(offset, -4 * 3600);
        EXPECT_TRUE(dst);
    }
    // A zone name that names nothing, and a rule that cannot be read: UTC, as the C library
    // has; a rule whose daylight-saving part cannot be read, its standard time alone.
    struct Case {
        const char* tz;
        int offset;
    };
    for (const Case& c :
         {Case{"No/Such_Zone", 0}, Case{"5EST", 0}, Case{"EST5EDT,M13.1.0,M11.1.0", -5 * 3600}}) {
        use_zone(c.tz);
        local_offset_at(days_from_civil(2020, 7, 1) * 86400, &offset, &dst);
        EXPECT_EQ(offset, c.offset) << c.tz;
        EXPECT_EQ(local_time_to_unix(2020, 7, 1, 0, 0, 0), libc_mktime(2020, 7, 1, 0, 0, 0))
            << c.tz;
    }
    unsetenv("TZ");
    tzset();
}

// Zone files are read whatever their version: version 1 alone (32-bit times), and a file whose
// zone after its last change comes only from the footer (as tzdata's "slim" files are made).
TEST(LocalTime, ReadsVersion1AndSlimZoneFiles) {
    if (!zone_file_exists("Europe/Berlin")) GTEST_SKIP() << "no zone files";
    pack::Bytes fat = read_file("/usr/share/zoneinfo/Europe/Berlin");
    ASSERT_GE(fat.size(), 44u);
    TempDir dir;
    // Version 1: the same file with its version byte cleared is read by its first block only.
    pack::Bytes version1 = fat;
    version1[4] = 0;
    write_file(dir / "v1", version1);
    use_zone((dir / "v1").c_str());
    int offset = 0;
    bool dst = false;
    local_offset_at(days_from_civil(2000, 7, 1) * 86400, &offset, &dst);
    EXPECT_EQ(offset, 2 * 3600);
    EXPECT_TRUE(dst);
    EXPECT_EQ(compare_zone((dir / "v1").c_str()), 0);
    // A made one: one change (to CET, in 1990), then the footer's rule, Berlin's.
    auto be32 = [](pack::Bytes& out, unsigned value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(u8(value >> shift));
    };
    auto block = [&](pack::Bytes& out, bool wide_times) {
        const char magic[] = "TZif2";
        out.insert(out.end(), magic, magic + 5);
        out.insert(out.end(), 15, 0);
        for (unsigned count : {0u, 0u, 0u, 1u, 1u, 4u}) be32(out, count);
        const unsigned change = 631152000; // 1990-01-01
        if (wide_times) be32(out, 0);
        be32(out, change);
        out.push_back(0);
        be32(out, 3600);
        out.push_back(0);
        out.push_back(0);
        const char name[] = "CET";
        out.insert(out.end(), name, name + 4);
    };
    pack::Bytes slim;
    block(slim, false);
    block(slim, true);
    const std::string footer = "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
    slim.insert(slim.end(), footer.begin(), footer.end());
    write_file(dir / "slim", slim);
    use_zone((dir / "slim").c_str());
    local_offset_at(days_from_civil(2030, 7, 1) * 86400, &offset, &dst);
    EXPECT_EQ(offset, 2 * 3600);
    local_offset_at(days_from_civil(2030, 12, 1) * 86400, &offset, &dst);
    EXPECT_EQ(offset, 3600);
    EXPECT_EQ(compare_zone((dir / "slim").c_str()), 0);
    unsetenv("TZ");
    tzset();
}
