#pragma once

#include "Daypart.h"
#include "SpecialDays.h"
#include "WallClock.h"

#include <array>
#include <optional>

// The week's opening hours, one entry per weekday (0 = Sunday), and the special days whose hours
// replace their weekday's. A window that closes before it opens runs past midnight and belongs
// to the day it opened on. Plain data, no lock.
class OpeningHours {
public:
    std::array<Protocol::DayHours, 7> Days{};
    SpecialDays Dates;

    // The hours of one day (DayOf): a special day's, or else its weekday's.
    Protocol::DayHours HoursOn(std::int64_t day) const noexcept;

    bool IsOpen(WallMinute at) const noexcept;

    // The latest minute in (after, upTo] at which IsOpen changes. A week holds every change
    // there is, so no more than eight days before `upTo` are looked at.
    std::optional<WallMinute> LastChange(WallMinute after, WallMinute upTo) const noexcept;
};
