/*
 * Reads and writes ISO 8601 times as system clock points. ParseIso8601 takes the fixed-position
 * date and time first, then optional seconds, and lets whatever text remains decide the zone: UTC,
 * local time or an offset. Digits does the bounds checking, so a text that is too short ends as an
 * ordinary refusal. FormatIso8601 writes UTC in whole seconds.
 */
#include "Iso8601.h"

#include <ctime>

namespace Fleet {

namespace {

// `count` digits at `at` as a number, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<WallTime> ParseIso8601(std::string_view text) {
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2);
    const int minute = Digits(text, 14, 2);
    // The number checks must stand before the character checks: a minute that could be read proves
    // at least 16 characters, so text[4] to text[13] exist.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':')
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Catches days the month does not have, such as 30 February or 29 February outside a leap
    // year.
    if (!date.ok())
        return std::nullopt;
    std::size_t at = 16;
    int second = 0;
    if (at < text.size() && text[at] == ':') {
        second = Digits(text, at + 1, 2);
        // 60 is let through for a leap second; for a UTC time the sum below then rolls 23:59:60
        // over to 00:00:00 of the next day.
        if (second < 0 || second > 60)
            return std::nullopt;
        at += 3;
        // A fraction needs at least one digit, but its value is dropped.
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            ++at;
            const auto start = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            if (at == start)
                return std::nullopt;
        }
    }
    const auto rest = text.substr(at);
    const auto seconds = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(hour) +
                         std::chrono::minutes(minute) + std::chrono::seconds(second);
    if (rest == "Z" || rest == "z")
        return WallTime(seconds);
    if (rest.empty()) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // -1 lets mktime find out itself whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        const std::time_t when = std::mktime(&local);
        if (when == static_cast<std::time_t>(-1))
            return std::nullopt;
        return std::chrono::system_clock::from_time_t(when);
    }
    const int offsetHours = Digits(rest, 1, 2);
    const int offsetMinutes = Digits(rest, 4, 2);
    // The size is tested before the single characters are read; the Digits calls above are fine on
    // a shorter rest, giving -1.
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' ||
        offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
        return std::nullopt;
    const auto offset = std::chrono::hours(offsetHours) + std::chrono::minutes(offsetMinutes);
    // An offset ahead of UTC is subtracted: 15:00+03:00 is 12:00 UTC, and 15:00-03:00 is 18:00
    // UTC.
    return WallTime(rest[0] == '+' ? seconds - offset : seconds + offset);
}

std::string FormatIso8601(WallTime time) {
    const std::time_t when = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace Fleet
