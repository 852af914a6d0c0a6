/*
 * Joins a schedule entry into one argument, splits it again by position and lays it out for
 * display. Without separators, the day must be one character and each time four, or the fields
 * after them shift.
 */
#include "Shedule.h"

#include "Integer.h"

namespace Protocol {

namespace {

std::string_view Take(std::string_view& text, std::size_t count) {
    const auto piece = text.substr(0, count);
    // Removes only what was taken, since remove_prefix past the end is undefined.
    text.remove_prefix(piece.size());
    return piece;
}

// "HHMM" as "HH:MM"; the colon goes between the second and the third character.
std::string WithColon(std::string_view time) {
    std::string result(time.substr(0, 2));
    result += ':';
    // Without this test, substr(2) would throw on a time shorter than two characters.
    if (time.size() > 2)
        result.append(time.substr(2));
    return result;
}

} // namespace

std::string ComposeShedule(std::string_view day, std::string_view from, std::string_view to,
                           std::string_view folder) {
    std::string argument;
    argument.append(day).append(from).append(to).append(folder);
    return argument;
}

SheduleEntry SplitShedule(std::string_view argument) {
    // The limit counts bytes: after 1 + 4 + 4, at most 91 are left for the folder.
    auto rest = argument.substr(0, SheduleArgumentLimit);
    SheduleEntry entry;
    entry.Day = Take(rest, 1);
    entry.From = Take(rest, 4);
    entry.To = Take(rest, 4);
    entry.Folder = rest.substr(0, SheduleFolderLimit);
    return entry;
}

std::string SheduleDisplayLine(std::string_view argument) {
    const auto entry = SplitShedule(argument);
    const auto day = StrToInt(entry.Day);
    std::string line(day >= 0 && day < static_cast<int>(DayAbbrev.size()) ? DayAbbrev[day] : "??");
    line += "   ";
    line += WithColon(entry.From);
    line += " - ";
    line += WithColon(entry.To);
    line += "   ";
    line += entry.Folder;
    return line;
}

} // namespace Protocol
