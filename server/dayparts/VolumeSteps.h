#pragma once

#include "Daypart.h"
#include "WallClock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

// Volumes by time of day: at each step's minute, on its weekday or on every day, the volume
// becomes the step's. Bounded, so no client can make the settings grow without end. Plain data,
// no lock.
class VolumeSteps {
public:
    static constexpr std::size_t Limit = Protocol::MaxSteps;

    // False, changing nothing, for a new step when Limit steps exist already.
    bool Set(const Protocol::StepKey& key, std::int32_t volume);
    // False when there is no such step.
    bool Remove(const Protocol::StepKey& key);

    const std::map<Protocol::StepKey, std::int32_t>& All() const noexcept { return Steps; }

    struct Due {
        WallMinute At = 0;
        std::int32_t Volume = 0;
    };
    // The latest step in (after, upTo]; a weekday's own step before an every-day step of the
    // same minute. No more than eight days before `upTo` are looked at.
    std::optional<Due> Latest(WallMinute after, WallMinute upTo) const;

private:
    std::map<Protocol::StepKey, std::int32_t> Steps;
};
