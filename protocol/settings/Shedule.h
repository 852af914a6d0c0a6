#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Protocol {

// One schedule entry as the "sha" argument carries it: weekday digit, HHMM from, HHMM to,
// folder name, without separators.
struct SheduleEntry {
    std::string Day;
    std::string From;
    std::string To;
    std::string Folder;
};

inline constexpr std::size_t SheduleArgumentLimit = 100;
inline constexpr std::size_t SheduleFolderLimit = 200;

std::string ComposeShedule(std::string_view day, std::string_view from, std::string_view to,
                           std::string_view folder);

// Cuts the argument to 100 characters, then into 1 + 4 + 4 + the rest (cut to 200).
// Short arguments give short or empty fields; nothing is checked.
SheduleEntry SplitShedule(std::string_view argument);

// Two-letter weekday abbreviations, 0 = Sunday.
inline constexpr std::array<std::string_view, 7> DayAbbrev{"вс", "пн", "вт", "ср",
                                                           "чт", "пт", "сб"};

// The client's display line of a "sha" argument: "пн   08:30 - 12:00   Morning".
// The weekday digit is converted strictly (ConvertError when it is not an integer); a digit
// outside 0..6 shows as "??".
std::string SheduleDisplayLine(std::string_view argument);

} // namespace Protocol
