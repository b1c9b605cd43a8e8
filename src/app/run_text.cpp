#include "app/run_text.h"

#include "platform/platform.h"

void group_digits(u32 value, char* out) {
    char digits[10];
    u32 count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
        if (count > 0 && count % 3 == 0) *out++ = ',';
    }
    *out = '\0';
}

namespace {

// Two digits and the character after them; returns where the next field goes.
char* two_digits(char* out, u32 value, char after) {
    out[0] = char('0' + value / 10 % 10);
    out[1] = char('0' + value % 10);
    out[2] = after;
    return out + 3;
}

} // namespace

void format_date(char* out, u16 date, u16 time) {
    u32 year = 1980 + (date >> 9);
    char* at = two_digits(out, year / 100, '-') - 1; // the year's last two digits follow on
    at = two_digits(at, year % 100, '-');
    at = two_digits(at, date >> 5 & 15, '-');
    at = two_digits(at, date & 31, ' ');
    at = two_digits(at, time >> 11, ':');
    two_digits(at, time >> 5 & 63, '\0');
}

void stream_line_trimmed(u16 handle, char* text) {
    u32 length = 0;
    while (text[length] != '\0') ++length;
    while (length > 0 && text[length - 1] == ' ') --length;
    text[length] = '\0';
    stream_line(handle, text);
}
