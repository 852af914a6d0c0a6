/*
 * Keeps the hours, volume steps and special days in step with the service's lines. Each Apply
 * method parses first and stores only a complete result, so a failed parse leaves the state as it
 * was. Setting a key again replaces its value.
 */
#include "DaypartState.h"

bool TDaypartState::ApplyHours(std::string_view argument) {
    const auto setting = Protocol::ParseHoursArgument(argument);
    if (!setting)
        return false;
    // at() throws for a weekday outside 0 to 6 rather than writing past the array.
    DayHours.at(static_cast<std::size_t>(setting->Weekday)) = setting->Hours;
    return true;
}

bool TDaypartState::ApplyStepSet(std::string_view argument) {
    const auto setting = Protocol::ParseStepArgument(argument);
    if (!setting)
        return false;
    StepVolumes[setting->Key] = setting->Volume;
    return true;
}

bool TDaypartState::ApplyStepRemove(std::string_view argument) {
    const auto key = Protocol::ParseStepKey(argument);
    if (!key)
        return false;
    // False also for a well-formed key that has no step, since nothing changed.
    return StepVolumes.erase(*key) > 0;
}

bool TDaypartState::ApplyDateSet(std::string_view argument) {
    const auto setting = Protocol::ParseDateArgument(argument);
    if (!setting)
        return false;
    // Setting and removing both go through FormatDateKey, so they meet at the same map entry.
    DateValues[Protocol::FormatDateKey(setting->Key)] = setting->Value;
    return true;
}

bool TDaypartState::ApplyDateRemove(std::string_view argument) {
    const auto key = Protocol::ParseDateKey(argument);
    if (!key)
        return false;
    return DateValues.erase(Protocol::FormatDateKey(*key)) > 0;
}

void TDaypartState::Clear() {
    DayHours.fill({});
    StepVolumes.clear();
    DateValues.clear();
}

const Protocol::DayHours& TDaypartState::Hours(int weekday) const {
    return DayHours.at(static_cast<std::size_t>(weekday));
}
