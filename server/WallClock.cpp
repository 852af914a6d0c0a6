/*
 * Packs a local date and time into one minute count and splits it back, also for counts before
 * 1970.
 */
#include "WallClock.h"

#include <ctime>

namespace {

constexpr std::int64_t PerDay = 24 * 60;

} // namespace

WallMinute LocalWallMinute(std::chrono::system_clock::time_point time) {
    const std::time_t moment = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&moment, &local);
    const std::chrono::year_month_day date{
        std::chrono::year{local.tm_year + 1900},
        std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
        std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    // The date is already local; sys_days only counts its days here, with no zone conversion.
    const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
    return days * PerDay + local.tm_hour * 60 + local.tm_min;
}

std::int64_t DayOf(WallMinute minute) noexcept {
    // Division truncates toward zero, so negative minutes are shifted first: -1 becomes -1440 /
    // 1440, day -1 instead of 0.
    return minute >= 0 ? minute / PerDay : (minute - PerDay + 1) / PerDay;
}

int MinuteOfDay(WallMinute minute) noexcept {
    return static_cast<int>(minute - DayOf(minute) * PerDay);
}

// The added 7 keeps days before 1970 in range: day -5 gives -1 % 7 = -1, then 6, Saturday.
int WeekdayOf(WallMinute minute) noexcept {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((DayOf(minute) + 4) % 7 + 7) % 7);
}
