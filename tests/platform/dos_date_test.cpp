// Stored DOS dates and times brought to the nearest real ones, field by field.
#include <chrono>
#include <ctime>

#include <gtest/gtest.h>

#include "platform/dos_date.h"
#include "platform/posix/host_basics.h"

namespace {

struct Stamp {
    unsigned year, month, day, hour, minute, halved_seconds;
};

u16 dos_date(const Stamp& s) {
    return u16((s.year - 1980) << 9 | s.month << 5 | s.day);
}

u16 dos_time(const Stamp& s) {
    return u16(s.hour << 11 | s.minute << 5 | s.halved_seconds);
}

struct ClampCase {
    const char* name;
    Stamp stored, expected;
};

// Fields may hold up to their bit width: month 15, day 31, hour 31, minute 63, halves 31.
const ClampCase clamp_cases[] = {
    {"real", {1994, 6, 15, 10, 0, 0}, {1994, 6, 15, 10, 0, 0}},
    {"first", {1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
    {"last", {2107, 12, 31, 23, 59, 29}, {2107, 12, 31, 23, 59, 29}},
    {"leap day", {2024, 2, 29, 12, 0, 0}, {2024, 2, 29, 12, 0, 0}},
    {"leap day of a 400th year", {2000, 2, 29, 0, 0, 0}, {2000, 2, 29, 0, 0, 0}},
    {"date 0", {1980, 0, 0, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
    {"month 0", {1995, 0, 10, 8, 30, 0}, {1995, 1, 10, 8, 30, 0}},
    {"month 13", {1995, 13, 10, 8, 30, 0}, {1995, 12, 10, 8, 30, 0}},
    {"month 15", {1995, 15, 10, 8, 30, 0}, {1995, 12, 10, 8, 30, 0}},
    {"day 0", {1995, 3, 0, 8, 30, 0}, {1995, 3, 1, 8, 30, 0}},
    {"day 31 of a 30-day month", {1995, 4, 31, 8, 30, 0}, {1995, 4, 30, 8, 30, 0}},
    {"day 30 of February", {1995, 2, 30, 8, 30, 0}, {1995, 2, 28, 8, 30, 0}},
    {"day 31 of a leap February", {1996, 2, 31, 8, 30, 0}, {1996, 2, 29, 8, 30, 0}},
    {"a 100th year is not leap", {2100, 2, 29, 8, 30, 0}, {2100, 2, 28, 8, 30, 0}},
    {"month and day out at once", {1995, 13, 0, 8, 30, 0}, {1995, 12, 1, 8, 30, 0}},
    {"hour 24", {1995, 5, 5, 24, 0, 0}, {1995, 5, 5, 23, 0, 0}},
    {"hour 31", {1995, 5, 5, 31, 10, 10}, {1995, 5, 5, 23, 10, 10}},
    {"minute 60", {1995, 5, 5, 10, 60, 10}, {1995, 5, 5, 10, 59, 10}},
    {"minute 63", {1995, 5, 5, 10, 63, 10}, {1995, 5, 5, 10, 59, 10}},
    {"seconds 60", {1995, 5, 5, 10, 10, 30}, {1995, 5, 5, 10, 10, 29}},
    {"seconds 62", {1995, 5, 5, 10, 10, 31}, {1995, 5, 5, 10, 10, 29}},
    {"every field out", {2001, 14, 0, 31, 63, 31}, {2001, 12, 1, 23, 59, 29}},
};

TEST(DosDate, EachFieldIsBroughtIntoItsRange) {
    for (const ClampCase& c : clamp_cases) {
        DosDateTime got = dos_date_time_clamped(dos_date(c.stored), dos_time(c.stored));
        EXPECT_EQ(got.date, dos_date(c.expected)) << c.name;
        EXPECT_EQ(got.time, dos_time(c.expected)) << c.name;
    }
}

// Against the standard library's calendar, over every date the field can hold: a real date
// stays as it is, and every other becomes a real one in the same year and month.
TEST(DosDate, EveryStoredDateBecomesARealOne) {
    for (unsigned stored = 0; stored <= 0xFFFF; ++stored) {
        using namespace std::chrono;
        const unsigned year = 1980 + (stored >> 9), month = (stored >> 5) & 15, day = stored & 31;
        const u16 got = dos_date_time_clamped(u16(stored), 0).date;
        const year_month_day real{std::chrono::year(int(1980 + (got >> 9))),
                                  std::chrono::month((got >> 5) & 15), std::chrono::day(got & 31)};
        ASSERT_TRUE(real.ok()) << std::hex << stored << " gave " << got;
        const year_month_day as_stored{std::chrono::year(int(year)), std::chrono::month(month),
                                       std::chrono::day(day)};
        if (as_stored.ok()) {
            ASSERT_EQ(got, stored);
        } else {
            ASSERT_EQ(got >> 9, stored >> 9) << std::hex << stored;
            ASSERT_EQ(unsigned(real.month()), month < 1    ? 1
                                              : month > 12 ? 12
                                                           : month)
                << std::hex << stored;
        }
    }
}

// The POSIX layer and the packing tool set a file's time through unix_time_of_dos: the same
// nearest real date as on DOS, never one that mktime carries into a neighbouring month or year.
TEST(DosDate, TheHostTimeOfAStoredDateIsThatOfItsNearestRealOne) {
    for (const ClampCase& c : clamp_cases) {
        std::tm expected{};
        expected.tm_year = int(c.expected.year) - 1900;
        expected.tm_mon = int(c.expected.month) - 1;
        expected.tm_mday = int(c.expected.day);
        expected.tm_hour = int(c.expected.hour);
        expected.tm_min = int(c.expected.minute);
        expected.tm_sec = int(c.expected.halved_seconds) * 2;
        expected.tm_isdst = -1;
        EXPECT_EQ(unix_time_of_dos(dos_date(c.stored), dos_time(c.stored)), std::mktime(&expected))
            << c.name;
    }
    std::time_t zero = std::time_t(unix_time_of_dos(0, 0));
    std::tm local{};
    ASSERT_NE(localtime_r(&zero, &local), nullptr);
    EXPECT_EQ(local.tm_year, 80);
    EXPECT_EQ(local.tm_mon, 0);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0);
}

} // namespace
