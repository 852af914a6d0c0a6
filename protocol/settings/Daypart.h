#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Opening hours and volume steps as "settings.ini" and the "hrs", "vsa" and "vsd" lines carry
// them: the argument of each line is the key and value of its line in the file.
namespace Protocol {

// Weekday keys, 0 = Sunday as in the schedule.
inline constexpr std::array<std::string_view, 7> WeekdayKeys{"sun", "mon", "tue", "wed",
                                                             "thu", "fri", "sat"};
// The order in which a week is listed: Monday first.
inline constexpr std::array<int, 7> WeekOrder{1, 2, 3, 4, 5, 6, 0};

inline constexpr std::string_view ClosedDay = "closed";
inline constexpr int MinutesPerDay = 24 * 60;
inline constexpr std::int32_t MaxVolume = 65535;
// The most volume steps the service keeps; a further new key is refused.
inline constexpr std::size_t MaxSteps = 256;

// One weekday's hours: open all day (the value empty or absent), closed, or open from the
// minute `Open` and closed from the minute `Close`; a close before the open runs past midnight.
struct DayHours {
    enum class Kind { AllDay, Closed, Window };
    Kind Type = Kind::AllDay;
    int Open = 0;  // minute of the day
    int Close = 0; // minute of the day
    bool operator==(const DayHours&) const = default;
};

// A volume step's minute, on one weekday or (Weekday -1) on every day.
struct StepKey {
    int Weekday = -1;
    int Minute = 0;
    auto operator<=>(const StepKey&) const = default;
};

struct HoursSetting {
    int Weekday = 0;
    DayHours Hours;
};

struct StepSetting {
    StepKey Key;
    std::int32_t Volume = 0;
};

// Equal without regard to ASCII letter case, as weekday keys and INI names are compared.
bool EqualNoCase(std::string_view a, std::string_view b) noexcept;

// "HHMM" with hour 00-23 and minute 00-59, as the minute of the day.
std::optional<int> ParseHHMM(std::string_view text) noexcept;
std::string FormatHHMM(int minute);

// A weekday key ("mon" ... "sun", any letter case) as its number, 0 = Sunday.
std::optional<int> ParseWeekday(std::string_view key) noexcept;

// "" (open all day), "closed" (any case) or "HHMM-HHMM" with two different times.
std::optional<DayHours> ParseDayHours(std::string_view value) noexcept;
std::string FormatDayHours(const DayHours& hours);

// "HHMM" (every day) or "ddd.HHMM" (one weekday).
std::optional<StepKey> ParseStepKey(std::string_view key) noexcept;
std::string FormatStepKey(const StepKey& key);

// A volume 0..65535, converted as every number of the protocol is.
std::optional<std::int32_t> ParseStepVolume(std::string_view value);

// The arguments of "hrs" ("mon=0900-2000") and "vsa" ("mon.0900=18000"); nothing when any part
// is malformed.
std::optional<HoursSetting> ParseHoursArgument(std::string_view argument) noexcept;
std::string FormatHoursArgument(const HoursSetting& setting);
std::optional<StepSetting> ParseStepArgument(std::string_view argument);
std::string FormatStepArgument(const StepSetting& setting);

// Why an "hrs" or "vsa" argument, or a "vsd" key, does not parse, in words for staff.
std::string HoursProblem(std::string_view argument);
std::string StepProblem(std::string_view argument);
std::string StepKeyProblem(std::string_view key);

} // namespace Protocol
