/*
 * Turns special-day settings from text into values and back, and ranks their keys. An argument
 * splits at its first "=": the key becomes day numbers or a month and day, the value hours, a
 * folder or both, and one malformed part refuses the whole. The problem functions repeat the
 * parsers' checks on a refused text to choose a message. Covering and ranking work on parsed keys
 * alone.
 */
#include "SpecialDay.h"

#include <chrono>
#include <cstdio>

namespace Protocol {

namespace {

constexpr std::string_view RangeMark = "..";
constexpr std::string_view YearlyMark = "--";

// Signs and blanks are refused along with letters. Callers pass at most four characters, so the
// sum cannot overflow.
std::optional<int> Digits(std::string_view text) noexcept {
    if (text.empty())
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "YYYY-MM-DD" as a day number.
std::optional<std::int64_t> ParseDate(std::string_view text) noexcept {
    // The length is tested first, which keeps the indexes and the substr calls below within the
    // text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto year = Digits(text.substr(0, 4));
    const auto month = Digits(text.substr(5, 2));
    const auto day = Digits(text.substr(8, 2));
    if (!year || !month || !day)
        return std::nullopt;
    return DayNumber(*year, *month, *day);
}

// "--MM-DD": a day that some year has (29 February included).
bool ParseYearly(std::string_view text, DateKey& key) noexcept {
    if (text.size() != 7 || text.substr(0, 2) != YearlyMark || text[4] != '-')
        return false;
    const auto month = Digits(text.substr(2, 2));
    const auto day = Digits(text.substr(5, 2));
    // 2000 is a leap year, so 02-29 passes here while 02-30 does not.
    if (!month || !day || !DayNumber(2000, *month, *day))
        return false;
    // The unused day numbers stay 0, so two keys for the same yearly date compare equal.
    key = DateKey{DateKey::Kind::Yearly, 0, 0, *month, *day};
    return true;
}

std::string FormatDate(std::int64_t number) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{number}}};
    // Ten characters and the terminator fit for the four-digit years that DayNumber lets through.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

int Rank(DateKey::Kind kind) noexcept {
    switch (kind) {
    case DateKey::Kind::Single:
        return 2;
    case DateKey::Kind::Range:
        return 1;
    case DateKey::Kind::Yearly:
        break;
    }
    return 0;
}

} // namespace

bool IsPlainFolderName(std::string_view name) noexcept {
    // The length 6 is given because the set ends in a NUL, which a view built from the bare
    // literal would stop at and leave out.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("\\/:\r\n\0", 6)) == std::string_view::npos;
}

std::optional<std::int64_t> DayNumber(int year, int month, int day) noexcept {
    // The ranges are checked before the casts to unsigned below. 2026-02-30 passes here and is
    // refused by ok().
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

bool DateKey::Covers(std::int64_t day) const noexcept {
    // A single date has First equal to Last, so one test serves it and a range.
    if (Type != Kind::Yearly)
        return First <= day && day <= Last;
    // The day number is turned back into a calendar date, so "--02-29" covers a day in leap years
    // only.
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    return static_cast<unsigned>(date.month()) == static_cast<unsigned>(Month) &&
           static_cast<unsigned>(date.day()) == static_cast<unsigned>(Day);
}

std::optional<DateKey> ParseDateKey(std::string_view key) noexcept {
    DateKey result;
    // ParseYearly writes to the result only when it succeeds.
    if (ParseYearly(key, result))
        return result;
    const auto mark = key.find(RangeMark);
    if (mark == std::string_view::npos) {
        const auto day = ParseDate(key);
        if (!day)
            return std::nullopt;
        return DateKey{DateKey::Kind::Single, *day, *day, 0, 0};
    }
    const auto first = ParseDate(key.substr(0, mark));
    // Everything after the first mark must be one date, so a second ".." makes this part too long
    // and the key is refused.
    const auto last = ParseDate(key.substr(mark + RangeMark.size()));
    // Equal ends are accepted: "2026-12-24..2026-12-24" remains a range of one day and ranks below
    // the single date.
    if (!first || !last || *last < *first)
        return std::nullopt;
    return DateKey{DateKey::Kind::Range, *first, *last, 0, 0};
}

std::string FormatDateKey(const DateKey& key) {
    switch (key.Type) {
    case DateKey::Kind::Single:
        return FormatDate(key.First);
    case DateKey::Kind::Range:
        return FormatDate(key.First) + std::string(RangeMark) + FormatDate(key.Last);
    case DateKey::Kind::Yearly:
        break;
    }
    char text[16];
    // The remainders leave valid months and days unchanged and keep the text within the buffer.
    std::snprintf(text, sizeof text, "--%02d-%02d", key.Month % 100, key.Day % 100);
    return text;
}

std::optional<DateValue> ParseDateValue(std::string_view value) noexcept {
    DateValue result;
    // Hours come first; the folder takes the rest, so a name may hold a ";".
    if (!(value.size() >= DateFolderPrefix.size() &&
          EqualNoCase(value.substr(0, DateFolderPrefix.size()), DateFolderPrefix))) {
        // In "0900-1400;folder=Xmas" the ";" is at 9: the first nine characters are the hours, ten
        // are removed, and "folder=Xmas" is left. Without a ";" the whole value is read as hours.
        const auto end = value.find(';');
        const auto hours = ParseDayHours(value.substr(0, end));
        // Open all day is what a day without an entry is already.
        if (!hours || hours->Type == DayHours::Kind::AllDay)
            return std::nullopt;
        result.Hours = *hours;
        if (end == std::string_view::npos)
            return result;
        // A closed day plays nothing, so a folder for it would never be heard.
        if (hours->Type == DayHours::Kind::Closed)
            return std::nullopt;
        value.remove_prefix(end + 1);
        if (!(value.size() >= DateFolderPrefix.size() &&
              EqualNoCase(value.substr(0, DateFolderPrefix.size()), DateFolderPrefix)))
            return std::nullopt;
    }
    // Reached with or without hours; either way the value now starts with the prefix.
    const auto folder = value.substr(DateFolderPrefix.size());
    if (!IsPlainFolderName(folder))
        return std::nullopt;
    result.Folder = std::string(folder);
    return result;
}

std::string FormatDateValue(const DateValue& value) {
    std::string text = value.Hours ? FormatDayHours(*value.Hours) : std::string();
    // The ";" is written only after hours, so a folder alone reads "folder=Xmas".
    if (!value.Folder.empty())
        text += (text.empty() ? "" : ";") + std::string(DateFolderPrefix) + value.Folder;
    return text;
}

std::optional<DateSetting> ParseDateArgument(std::string_view argument) noexcept {
    // The first "=" ends the key; the one in "folder=" stays in the value.
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const auto key = ParseDateKey(argument.substr(0, equals));
    const auto value = ParseDateValue(argument.substr(equals + 1));
    if (!key || !value)
        return std::nullopt;
    return DateSetting{*key, *value};
}

std::string FormatDateArgument(const DateSetting& setting) {
    return FormatDateKey(setting.Key) + "=" + FormatDateValue(setting.Value);
}

std::string DateKeyProblem(std::string_view key) {
    const auto mark = key.find(RangeMark);
    // For a key that ParseDateKey refused, two readable dates leave only their order as the
    // reason.
    if (mark != std::string_view::npos && ParseDate(key.substr(0, mark)) &&
        ParseDate(key.substr(mark + RangeMark.size())))
        return "конец диапазона раньше начала: " + std::string(key);
    return "ожидается ГГГГ-ММ-ДД, ГГГГ-ММ-ДД..ГГГГ-ММ-ДД или --ММ-ДД (существующая дата): " +
           std::string(key);
}

std::string DateProblem(std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos)
        return "ожидается дата=значение";
    // The key is examined before the value, so when both are wrong the message is about the key.
    if (!ParseDateKey(argument.substr(0, equals)))
        return DateKeyProblem(argument.substr(0, equals));
    const auto value = argument.substr(equals + 1);
    if (const auto at = value.find(DateFolderPrefix); at != std::string_view::npos) {
        const auto folder = value.substr(at + DateFolderPrefix.size());
        if (!IsPlainFolderName(folder))
            return "имя папки не простое: " + std::string(folder);
    }
    return "ожидается closed, ЧЧММ-ЧЧММ, folder=ПАПКА или ЧЧММ-ЧЧММ;folder=ПАПКА: " +
           std::string(value);
}

bool MoreSpecific(const DateKey& a, const DateKey& b) noexcept {
    if (Rank(a.Type) != Rank(b.Type))
        return Rank(a.Type) > Rank(b.Type);
    // Two single or two yearly keys covering the same day name the same date, so neither goes
    // first.
    if (a.Type != DateKey::Kind::Range)
        return false;
    // 2026-12-20..2026-12-26 spans 6 and wins over 2026-12-24..2026-12-31, which spans 7.
    if (a.Last - a.First != b.Last - b.First)
        return a.Last - a.First < b.Last - b.First;
    return a.First > b.First;
}

} // namespace Protocol
