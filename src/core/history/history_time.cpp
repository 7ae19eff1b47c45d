/*
 * Converts between millisecond UTC timestamps and ISO 8601 text, and reads span strings such as
 * "7d" as milliseconds. ParseIsoUtc reads fields with ReadNumber and Expect, each consuming from
 * the front of the view. It then checks the date by converting it with timegm and back with
 * gmtime_r.
 */
#include "history/history_time.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace qova {
namespace {

// Reads exactly `digits` ASCII digits; the text is consumed only on success, though value may be
// partly set on failure.
bool ReadNumber(std::string_view& text, size_t digits, int& value) {
    if (text.size() < digits) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(digits);
    return true;
}

bool Expect(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

} // namespace

std::string IsoUtc(std::int64_t utcMs, bool withMillis) {
    std::int64_t seconds = utcMs / 1000;
    std::int64_t millis = utcMs % 1000;
    // Division truncates toward zero, so -1 ms gives seconds 0 and millis -1; this turns it into
    // -1 s and 999 ms, written as 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    auto when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[48];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out(text, n);
    if (withMillis) {
        char ms[8];
        std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis));
        out += ms;
    }
    return out + "Z";
}

std::optional<std::int64_t> ParseIsoUtc(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!ReadNumber(text, 4, year) || !Expect(text, '-') || !ReadNumber(text, 2, month) ||
        !Expect(text, '-') || !ReadNumber(text, 2, day)) {
        return std::nullopt;
    }
    // The time is optional and a date alone means midnight. Seconds are optional too, and
    // milliseconds need seconds before them and exactly three digits.
    if (!text.empty() && (text.front() == 'T' || text.front() == ' ')) {
        text.remove_prefix(1);
        if (!ReadNumber(text, 2, hour) || !Expect(text, ':') || !ReadNumber(text, 2, minute)) {
            return std::nullopt;
        }
        if (Expect(text, ':')) {
            if (!ReadNumber(text, 2, second)) {
                return std::nullopt;
            }
            if (Expect(text, '.') && !ReadNumber(text, 3, millis)) {
                return std::nullopt;
            }
        }
    }
    // Only a single "Z" or nothing may remain, so offsets such as "+01:00" are refused.
    if (!text.empty() && !(text.size() == 1 && text.front() == 'Z')) {
        return std::nullopt;
    }
    // A second of 60 passes for a leap second.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    std::time_t seconds = timegm(&utc);
    // timegm rolls 31 February over into March: such a date is no date.
    std::tm back{};
    gmtime_r(&seconds, &back);
    // A second of 60 rolls into the next minute, and at 23:59 into the next day, so the day check
    // is skipped for it.
    if (back.tm_mday != day && second < 60) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds) * 1000 + millis;
}

std::optional<std::int64_t> ParseSpan(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    std::int64_t unit = 0;
    // The last character picks the unit and the rest must be the number.
    switch (text.back()) {
    case 's':
        unit = 1000;
        break;
    case 'm':
        unit = 60 * 1000;
        break;
    case 'h':
        unit = 3600 * 1000;
        break;
    case 'd':
        unit = 86400 * 1000;
        break;
    default:
        return std::nullopt;
    }
    text.remove_suffix(1);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    constexpr std::int64_t kCenturyMs = 100LL * 366 * 86400 * 1000;
    // from_chars refuses signs other than "-" and any spaces, and n <= 0 catches "-5d" and "0h".
    // The bound keeps n * unit within a century, for example at most 36,600 days, so the product
    // cannot overflow.
    if (ec != std::errc() || end != text.data() + text.size() || n <= 0 || n > kCenturyMs / unit) {
        return std::nullopt;
    }
    return n * unit;
}

} // namespace qova
