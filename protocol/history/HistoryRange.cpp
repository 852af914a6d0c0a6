/*
 * Converts between written dates and day numbers, and turns the argument of a history request into
 * a checked range. ParseHistoryRange splits at the first space, reads each part with
 * ParseHistoryDate, then compares the day numbers with each other and with the caller's `today`.
 */
#include "HistoryRange.h"

#include <chrono>
#include <cstdio>

namespace Protocol {

namespace {

bool Digits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Checks neither characters nor overflow: ParseHistoryDate runs Digits first and passes at most
// four characters.
int Number(std::string_view digits) {
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::optional<std::int64_t> ParseHistoryDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto year = text.substr(0, 4);
    const auto month = text.substr(5, 2);
    const auto day = text.substr(8, 2);
    if (!Digits(year) || !Digits(month) || !Digits(day) || Number(year) < 1970)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{Number(year)},
                                           std::chrono::month{static_cast<unsigned>(Number(month))},
                                           std::chrono::day{static_cast<unsigned>(Number(day))}};
    // Refuses months and days the calendar lacks: 2026-02-29 fails, 2028-02-29 passes.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

std::string FormatHistoryDate(std::int64_t day) {
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<std::chrono::days::rep>(day)}}};
    char text[16];
    // The zero padding gives the ten-character form that ParseHistoryDate reads, for years up to
    // 9999: day 31 becomes 1970-02-01.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

HistoryRange ParseHistoryRange(std::string_view argument, std::int64_t today) {
    const auto space = argument.find(' ');
    const auto first = argument.substr(0, space);
    const auto second =
        space == std::string_view::npos ? std::string_view() : argument.substr(space + 1);
    // A second space is refused even at the very end of the argument.
    if (second.find(' ') != std::string_view::npos)
        throw HistoryRangeError("лишнее в запросе истории: " + std::string(argument));
    HistoryRange range{today, today};
    const auto read = [](std::string_view text) {
        const auto day = ParseHistoryDate(text);
        if (!day)
            throw HistoryRangeError("неверная дата: " + std::string(text) + " (нужно ГГГГ-ММ-ДД)");
        return *day;
    };
    if (!first.empty())
        range.From = read(first);
    // Asks for the space, not for a non-empty second part, so "2026-12-01 " is refused as a wrong
    // date instead of running up to today.
    if (space != std::string_view::npos)
        range.To = read(second);
    if (range.From > range.To)
        throw HistoryRangeError("начало позже конца: " + FormatHistoryDate(range.From) + " " +
                                FormatHistoryDate(range.To));
    // A lone FROM after today has already failed above, where To is still today. This catches a
    // range that lies wholly in the future; a To after today is returned as given.
    if (range.From > today)
        throw HistoryRangeError("начало позже сегодняшнего дня: " + FormatHistoryDate(range.From));
    return range;
}

} // namespace Protocol
