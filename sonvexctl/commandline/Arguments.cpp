/*
 * Reads single command-line texts into values, giving an empty optional for a text that does not
 * fit; FolderNameProblem works the other way round and returns the reason when the name is unfit.
 * Nothing here throws a Failure or prints, so the caller chooses the wording and the exit status.
 * The numeric readers share Digits, which takes bare digits only, and each sets its own range on
 * top.
 */
#include "Arguments.h"

#include "Daypart.h"
#include "Shedule.h"
#include "SheduleWindow.h"

#include <array>

namespace {

// The callers allow 6 and 10 digits, which 64 bits hold easily. A much larger maxDigits, from 19
// on, could overflow the sum.
std::optional<std::int64_t> Digits(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The client's weekday list, 0 = Sunday.
constexpr std::array<std::string_view, 7> FullDayNames{
    "воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};

} // namespace

std::optional<VolumeArgument> ParseVolume(std::string_view text) {
    VolumeArgument volume;
    bool down = false;
    // One sign is removed at most, so "+-5" fails in Digits. For "-40%" the text shrinks to "40%",
    // then to "40", and Amount ends as -40.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        volume.Relative = true;
        down = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!text.empty() && text.back() == '%') {
        volume.Percent = true;
        text.remove_suffix(1);
    }
    const auto value = Digits(text, 6);
    // The limit holds for steps as well as levels, so "-101%" is refused. A lone "+" or "%" leaves
    // an empty text, which Digits rejects.
    if (!value || *value > (volume.Percent ? 100 : Protocol::MaxVolume))
        return std::nullopt;
    volume.Amount = static_cast<std::int32_t>(down ? -*value : *value);
    return volume;
}

std::optional<int> ParseDay(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6')
        return text[0] - '0';
    if (const auto day = Protocol::ParseWeekday(text))
        return day;
    // The index is the weekday number, so both arrays must start with Sunday: "вторник" stands at
    // 2. The comparison is byte for byte, so a capital letter in a full name does not match.
    for (int day = 0; day < 7; ++day)
        if (text == Protocol::DayAbbrev[static_cast<std::size_t>(day)] ||
            text == FullDayNames[static_cast<std::size_t>(day)])
            return day;
    return std::nullopt;
}

std::optional<std::string> ParseTime(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto hour = Protocol::PadTimeField(text.substr(0, colon));
    const auto minute = Protocol::PadTimeField(text.substr(colon + 1));
    if (!Protocol::IsTimeField(hour, 23) || !Protocol::IsTimeField(minute, 59))
        return std::nullopt;
    // The colon is dropped and "9:05" becomes "0905"; ParseSheduleAdd relies on this fixed width
    // when it compares two times.
    return hour + minute;
}

std::optional<std::int32_t> ParseIndex(std::string_view text) {
    // Ten digits are needed for 2147483647 but also allow 9999999999, so the range is checked in
    // 64 bits before the cast.
    const auto value = Digits(text, 10);
    if (!value || *value > 0x7FFFFFFF)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

std::optional<std::string> FolderNameProblem(std::string_view name, std::size_t limit) {
    if (name.empty())
        return "the folder name is empty";
    // The length 3 is given explicitly because a view made from the bare literal would stop at the
    // NUL and no longer look for it.
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "a folder name cannot hold a line break";
    // The size is in bytes, not letters: in UTF-8 a Cyrillic letter takes two, so "пн" counts as
    // 4.
    if (name.size() > limit)
        return "the folder name is " + std::to_string(name.size()) +
               " bytes long; the service reads at most " + std::to_string(limit);
    // The service changes only to entries of its music directory.
    if (name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos)
        return "'" + std::string(name) + "' is no folder name: no '/', '\\' or ':', not . or ..";
    return std::nullopt;
}
