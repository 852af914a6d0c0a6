#pragma once

#include "Daypart.h"
#include "SpecialDay.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Opening hours, volume steps and special days as the service last reported them ("hrs",
// "vsa", "vsd", "dta", "dtd" lines). Nothing here changes at the operator's hand: only the
// service's lines do.
class TDaypartState {
public:
    // Each applies one line's argument; an argument that does not read changes nothing and
    // gives false, so that a newer service's forms cannot disturb the window.
    bool ApplyHours(std::string_view argument);
    bool ApplyStepSet(std::string_view argument);
    bool ApplyStepRemove(std::string_view argument);
    bool ApplyDateSet(std::string_view argument);
    bool ApplyDateRemove(std::string_view argument);

    // As before any line arrived: every day open all day, no steps, no special days.
    void Clear();

    // 0 = Sunday.
    const Protocol::DayHours& Hours(int weekday) const;
    const std::map<Protocol::StepKey, std::int32_t>& Steps() const { return StepVolumes; }
    // By key as written ("--12-25", "2026-12-24"), the order the service lists them in.
    const std::map<std::string, Protocol::DateValue>& Dates() const { return DateValues; }

private:
    std::array<Protocol::DayHours, 7> DayHours{};
    std::map<Protocol::StepKey, std::int32_t> StepVolumes;
    std::map<std::string, Protocol::DateValue> DateValues;
};
