#pragma once

#include <chrono>
#include <cstdint>

// Local wall-clock time in whole minutes since 1970-01-01 00:00 of the local calendar: the day
// number times 1440 plus the minute of the day. A clock set back or a change of daylight saving
// time shows as a step back, so edges of the day can be told apart from their repeats.
using WallMinute = std::int64_t;

WallMinute LocalWallMinute(std::chrono::system_clock::time_point time);

// 0 = Sunday.
int WeekdayOf(WallMinute minute) noexcept;
int MinuteOfDay(WallMinute minute) noexcept;
std::int64_t DayOf(WallMinute minute) noexcept;
