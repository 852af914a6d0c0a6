/*
 * Answers whether a minute is open, from the hours of its day and of the day before, and searches
 * backwards for the last change by asking that question minute by minute.
 */
#include "OpeningHours.h"

#include <algorithm>

using Kind = Protocol::DayHours::Kind;

Protocol::DayHours OpeningHours::HoursOn(std::int64_t day) const noexcept {
    if (const auto special = Dates.HoursOn(day))
        return *special;
    return Days[static_cast<std::size_t>(WeekdayOf(day * Protocol::MinutesPerDay))];
}

bool OpeningHours::IsOpen(WallMinute at) const noexcept {
    const auto day = DayOf(at);
    const int time = MinuteOfDay(at);
    const auto yesterday = HoursOn(day - 1);
    // Friday 22:00 to 02:00 has Close 120 below Open 1320, so Saturday 01:30, minute 90, is open
    // whatever Saturday's own hours say.
    if (yesterday.Type == Kind::Window && yesterday.Close < yesterday.Open &&
        time < yesterday.Close)
        return true;
    const auto today = HoursOn(day);
    switch (today.Type) {
    case Kind::AllDay:
        return true;
    case Kind::Closed:
        return false;
    case Kind::Window:
        break;
    }
    if (today.Open < today.Close)
        return today.Open <= time && time < today.Close;
    return time >= today.Open;
}

std::optional<WallMinute> OpeningHours::LastChange(WallMinute after,
                                                   WallMinute upTo) const noexcept {
    // Starts at after + 1 because a change at `after` itself belongs to the previous look.
    const WallMinute first = std::max(after + 1, upTo - 8 * Protocol::MinutesPerDay);
    bool later = IsOpen(upTo);
    for (WallMinute at = upTo; at >= first; --at) {
        const bool before = IsOpen(at - 1);
        if (before != later)
            return at;
        later = before;
    }
    return std::nullopt;
}
