/*
 * Reads and writes opening hours and volume steps in layers: times and weekday keys at the bottom,
 * day hours and step keys above them, whole "key=value" arguments on top. A parser returns nothing
 * as soon as one of its parts fails. The formatters expect values in the ranges the parsers yield.
 */
#include "Daypart.h"

#include "Integer.h"

#include <cstdio>

namespace Protocol {

namespace {

// Folds ASCII letters only and ignores the locale, unlike std::tolower; other bytes stay as they
// are.
char Fold(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// "key=value" split at its first "=".
std::optional<std::pair<std::string_view, std::string_view>> SplitPair(std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    // Both halves are views into `text`, which must outlive them.
    return std::pair{text.substr(0, equals), text.substr(equals + 1)};
}

} // namespace

bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

std::optional<int> ParseHHMM(std::string_view text) noexcept {
    if (text.size() != 4)
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    // All four characters are known to be digits here, so each number is 0 to 99 before the range
    // test. "0930" gives 9 * 60 + 30 = 570.
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[2] - '0') * 10 + (text[3] - '0');
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

std::string FormatHHMM(int minute) {
    char text[8];
    // The remainder by 100 holds the hours to two digits, so a minute that is not negative gives
    // exactly four characters.
    std::snprintf(text, sizeof text, "%02d%02d", (minute / 60) % 100, minute % 60);
    return text;
}

std::optional<int> ParseWeekday(std::string_view key) noexcept {
    for (std::size_t day = 0; day < WeekdayKeys.size(); ++day)
        if (EqualNoCase(key, WeekdayKeys[day]))
            return static_cast<int>(day);
    return std::nullopt;
}

std::optional<DayHours> ParseDayHours(std::string_view value) noexcept {
    // An empty value is a valid setting, not a failure.
    if (value.empty())
        return DayHours{};
    if (EqualNoCase(value, ClosedDay))
        return DayHours{DayHours::Kind::Closed, 0, 0};
    // Nine characters with the dash at index 4 leave four on each side. "2200-0200" is accepted as
    // 1320 and 120, a window past midnight.
    if (value.size() != 9 || value[4] != '-')
        return std::nullopt;
    const auto open = ParseHHMM(value.substr(0, 4));
    const auto close = ParseHHMM(value.substr(5));
    // Equal times could mean a whole day or none; neither is what anybody would write.
    if (!open || !close || *open == *close)
        return std::nullopt;
    return DayHours{DayHours::Kind::Window, *open, *close};
}

std::string FormatDayHours(const DayHours& hours) {
    switch (hours.Type) {
    case DayHours::Kind::AllDay:
        return {};
    case DayHours::Kind::Closed:
        return std::string(ClosedDay);
    case DayHours::Kind::Window:
        break;
    }
    return FormatHHMM(hours.Open) + "-" + FormatHHMM(hours.Close);
}

std::optional<StepKey> ParseStepKey(std::string_view key) noexcept {
    StepKey result;
    // Only the weekday form has eight characters and a dot at index 3. Dropping "mon." from
    // "mon.0900" leaves a plain time for the code below, giving weekday 1 and minute 540; a key
    // without a day keeps Weekday at -1.
    if (key.size() == 8 && key[3] == '.') {
        const auto day = ParseWeekday(key.substr(0, 3));
        if (!day)
            return std::nullopt;
        result.Weekday = *day;
        key.remove_prefix(4);
    }
    const auto minute = ParseHHMM(key);
    if (!minute)
        return std::nullopt;
    result.Minute = *minute;
    return result;
}

std::string FormatStepKey(const StepKey& key) {
    const auto time = FormatHHMM(key.Minute);
    if (key.Weekday < 0)
        return time;
    // A weekday above 6 makes at() throw std::out_of_range, where plain indexing would be
    // undefined.
    return std::string(WeekdayKeys.at(static_cast<std::size_t>(key.Weekday))) + "." + time;
}

// Text that StrToInt rejects with ConvertError and a number out of range end in the same empty
// result.
std::optional<std::int32_t> ParseStepVolume(std::string_view value) {
    try {
        const auto volume = StrToInt(value);
        if (volume < 0 || volume > MaxVolume)
            return std::nullopt;
        return volume;
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

std::optional<HoursSetting> ParseHoursArgument(std::string_view argument) noexcept {
    const auto pair = SplitPair(argument);
    if (!pair)
        return std::nullopt;
    const auto day = ParseWeekday(pair->first);
    // "mon=" is complete: its empty value means open all day.
    const auto hours = ParseDayHours(pair->second);
    if (!day || !hours)
        return std::nullopt;
    return HoursSetting{*day, *hours};
}

std::string FormatHoursArgument(const HoursSetting& setting) {
    // The cast turns a negative weekday into a huge index, so at() throws for that too.
    return std::string(WeekdayKeys.at(static_cast<std::size_t>(setting.Weekday))) + "=" +
           FormatDayHours(setting.Hours);
}

std::optional<StepSetting> ParseStepArgument(std::string_view argument) {
    const auto pair = SplitPair(argument);
    if (!pair)
        return std::nullopt;
    const auto key = ParseStepKey(pair->first);
    const auto volume = ParseStepVolume(pair->second);
    if (!key || !volume)
        return std::nullopt;
    return StepSetting{*key, *volume};
}

std::string FormatStepArgument(const StepSetting& setting) {
    return FormatStepKey(setting.Key) + "=" + std::to_string(setting.Volume);
}

} // namespace Protocol
