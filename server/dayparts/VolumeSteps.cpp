/*
 * Keeps a bounded set of volume steps and finds the one due last in a span of minutes, going back
 * day by day from its end.
 */
#include "VolumeSteps.h"

#include <algorithm>

bool VolumeSteps::Set(const Protocol::StepKey& key, std::int32_t volume) {
    const auto found = Steps.find(key);
    if (found != Steps.end()) {
        // Replacing a volume adds no entry, so it works at the limit too.
        found->second = volume;
        return true;
    }
    if (Steps.size() >= Limit)
        return false;
    Steps.emplace(key, volume);
    return true;
}

bool VolumeSteps::Remove(const Protocol::StepKey& key) {
    return Steps.erase(key) > 0;
}

std::optional<VolumeSteps::Due> VolumeSteps::Latest(WallMinute after, WallMinute upTo) const {
    std::optional<Due> latest;
    const auto lastDay = DayOf(upTo);
    const auto firstDay = std::max(DayOf(after), lastDay - 8);
    // The search stops after the first day with a match, as a step of an earlier day cannot be
    // later.
    for (auto day = lastDay; day >= firstDay && !latest; --day) {
        const auto base = day * Protocol::MinutesPerDay;
        const int weekday = WeekdayOf(base);
        for (const auto& [key, volume] : Steps) {
            // A negative weekday stands for every day.
            if (key.Weekday >= 0 && key.Weekday != weekday)
                continue;
            const WallMinute at = base + key.Minute;
            if (at <= after || at > upTo)
                continue;
            // Every-day steps sort first, so a weekday's own step of the same minute wins.
            if (!latest || at >= latest->At)
                latest = Due{at, volume};
        }
    }
    return latest;
}
