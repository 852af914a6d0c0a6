#pragma once

#include "Daypart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Special days as the [DATES] section of "settings.ini" and the "dta" and "dtd" lines carry
// them: a date ("2026-12-24"), a range of dates, both ends included ("2026-12-31..2027-01-01"),
// or a date of every year ("--12-25"); and for it the day closed, other hours, another folder,
// or hours and folder ("0900-1400;folder=Xmas").
namespace Protocol {

// The most special days the service keeps; a further new key is refused.
inline constexpr std::size_t MaxDates = 512;
// The longest "dta" argument: the longest key, hours, and a folder name of 100 bytes.
inline constexpr std::size_t DateLineLimit = 200;
inline constexpr std::string_view DateFolderPrefix = "folder=";

struct DateKey {
    enum class Kind { Single, Range, Yearly };
    Kind Type = Kind::Single;
    // Days since 1970-01-01 (Single, Range).
    std::int64_t First = 0;
    std::int64_t Last = 0;
    // Month 1-12 and day 1-31 (Yearly).
    int Month = 0;
    int Day = 0;
    bool operator==(const DateKey&) const = default;

    bool Covers(std::int64_t day) const noexcept;
};

// Hours instead of the weekday's (closed or a window; never open all day), a folder instead of
// the schedule, or both.
struct DateValue {
    std::optional<DayHours> Hours;
    std::string Folder; // empty: none
    bool operator==(const DateValue&) const = default;
};

struct DateSetting {
    DateKey Key;
    DateValue Value;
};

// A playlist folder must be one entry of the music directory.
bool IsPlainFolderName(std::string_view name) noexcept;

// Days since 1970-01-01 of a calendar date, and back; nothing for a date that does not exist.
std::optional<std::int64_t> DayNumber(int year, int month, int day) noexcept;

std::optional<DateKey> ParseDateKey(std::string_view key) noexcept;
std::string FormatDateKey(const DateKey& key);
std::optional<DateValue> ParseDateValue(std::string_view value) noexcept;
std::string FormatDateValue(const DateValue& value);

// "KEY=VALUE"; nothing when any part is malformed.
std::optional<DateSetting> ParseDateArgument(std::string_view argument) noexcept;
std::string FormatDateArgument(const DateSetting& setting);

// Why a "dta" argument or a "dtd" key does not parse, in words for staff.
std::string DateProblem(std::string_view argument);
std::string DateKeyProblem(std::string_view key);

// Which of two keys that both cover a day decides it: a date over a range over a yearly date;
// of two ranges the shorter, and of two as short the one that begins later.
bool MoreSpecific(const DateKey& a, const DateKey& b) noexcept;

} // namespace Protocol
