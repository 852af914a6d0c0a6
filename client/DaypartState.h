#pragma once

#include "Daypart.h"

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

// Opening hours and volume steps as the service last reported them ("hrs", "vsa", "vsd"
// lines). Nothing here changes at the operator's hand: only the service's lines do.
class TDaypartState {
public:
    // Each applies one line's argument; an argument that does not read changes nothing and
    // gives false, so that a newer service's forms cannot disturb the window.
    bool ApplyHours(std::string_view argument);
    bool ApplyStepSet(std::string_view argument);
    bool ApplyStepRemove(std::string_view argument);

    // As before any line arrived: every day open all day, no steps.
    void Clear();

    // 0 = Sunday.
    const Protocol::DayHours& Hours(int weekday) const;
    const std::map<Protocol::StepKey, std::int32_t>& Steps() const { return StepVolumes; }

private:
    std::array<Protocol::DayHours, 7> DayHours{};
    std::map<Protocol::StepKey, std::int32_t> StepVolumes;
};
