// The manifest's dates: DOS dates and times from its fields and from Unix times, and the latest
// date SOURCE_DATE_EPOCH allows.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "pack/manifest.h"
#include "pack/manifest_internal.h"
#include "pack/names.h"

namespace pack {

namespace {

bool leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::uint16_t parse_time(const std::string& text, const std::string& field, int* odd_second) {
    int hour = 0, minute = 0, second = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail) != 3 ||
        hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
        throw ManifestError(field + ": \"" + text + "\" is not a time (HH:MM:SS)");
    *odd_second = second % 2 != 0 ? second : -1;
    return std::uint16_t(hour << 11 | minute << 5 | second / 2);
}

} // namespace

std::uint16_t parse_date(const std::string& text, const std::string& field) {
    static const int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 0, month = 0, day = 0;
    char tail = 0;
    bool real = std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3 &&
                year >= 1980 && year <= 2107 && month >= 1 && month <= 12 && day >= 1 &&
                day <= days_in_month[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
    if (!real)
        throw ManifestError(field + ": \"" + text +
                            "\" is not a date from 1980-01-01 to 2107-12-31 (YYYY-MM-DD)");
    return std::uint16_t((year - 1980) << 9 | month << 5 | day);
}

std::string dos_date_time(long long unix_time, std::uint16_t* date, std::uint16_t* time) {
    std::time_t t = std::time_t(unix_time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
        *date = 1 << 5 | 1;
        *time = 0;
        return "before 1980";
    }
    std::string moved;
    if (local.tm_year > 207) {
        local.tm_year = 207;
        moved = "after 2107";
    }
    *date = std::uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    *time = std::uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return moved;
}

long long source_date_epoch() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || errno != 0 || seconds < 0 || !std::isdigit(u8(*epoch)))
        throw ManifestError("SOURCE_DATE_EPOCH: \"" + printable(epoch) +
                            "\" is not a number of seconds since 1970");
    return seconds;
}

std::uint16_t file_date(const toml::node& node, const std::string& shown_name) {
    std::string date;
    if (const auto* value = node.as_date()) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(value->get().year),
                      int(value->get().month), int(value->get().day));
        date = text;
    } else if (node.is_string()) {
        date = node.as_string()->get();
    } else {
        throw ManifestError("date of " + shown_name +
                            ": must be a date, such as 1994-06-15 or \"1994-06-15\"");
    }
    return parse_date(date, "date of " + shown_name);
}

std::uint16_t file_time(const toml::node& node, const std::string& shown_name,
                        std::vector<std::string>& warnings) {
    std::string time;
    if (const auto* value = node.as_time()) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(value->get().hour),
                      int(value->get().minute), int(value->get().second));
        time = text;
    } else if (node.is_string()) {
        time = node.as_string()->get();
    } else {
        throw ManifestError("time of " + shown_name +
                            ": must be a time, such as 10:00:00 or \"10:00:00\"");
    }
    int odd_second = -1;
    std::uint16_t dos_time = parse_time(time, "time of " + shown_name, &odd_second);
    if (odd_second >= 0)
        warnings.push_back("time of " + shown_name + ": DOS keeps even seconds; " + time +
                           " is packed with the second " + std::to_string(odd_second - 1));
    return dos_time;
}

long long local_seconds(std::uint16_t date, std::uint16_t time) {
    std::tm local{};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

} // namespace pack
