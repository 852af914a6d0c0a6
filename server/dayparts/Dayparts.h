#pragma once

#include "OpeningHours.h"
#include "VolumeSteps.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Opening hours and volume by time of day. The player thread looks at the local clock every
// cycle; the hours act only at their edges (open: play, close: stop) and a volume step only at
// its minute, so an operator's command holds until the next one. When the clock moves on, the
// latest edge and the latest step passed are acted on once each; when it is set back (by hand
// or at the end of daylight saving time), nothing acts, and an edge or step already acted on
// does not act again when its minute comes round a second time.
class Dayparts {
public:
    // --- Player thread. ---

    // The configuration read at start-up.
    void Configure(const OpeningHours& week, const VolumeSteps& steps);
    // The clock at start-up; true when the hours are open then.
    bool Begin(WallMinute now);
    // At start-up: the volume of the latest step at or before `now` (within a week), which
    // then does not act again; nothing without steps.
    std::optional<std::int32_t> StartVolume(WallMinute now);

    struct Edges {
        std::optional<std::int32_t> Volume; // a step's volume
        std::optional<bool> Open;           // true: opening, false: closing
    };
    // What the clock's move since the last look calls for.
    Edges Check(WallMinute now);
    // Whether the hours are open at `now` (always, without hours).
    bool IsOpen(WallMinute now) const;

    void SetHours(int weekday, const Protocol::DayHours& hours);
    // Whether SetStep would take the step: it exists, or the steps are below their limit.
    bool CanSetStep(const Protocol::StepKey& key) const;
    bool HasStep(const Protocol::StepKey& key) const;
    // False for a new step when the steps are at their limit.
    bool SetStep(const Protocol::StepKey& key, std::int32_t volume);
    // False when there is no such step.
    bool RemoveStep(const Protocol::StepKey& key);

    // Special days: whether SetDate would take the entry, and the folder a day plays (empty:
    // the schedule's).
    bool CanSetDate(const Protocol::DateKey& key) const;
    bool HasDate(const Protocol::DateKey& key) const;
    bool SetDate(const Protocol::DateSetting& setting);
    bool RemoveDate(const Protocol::DateKey& key);
    std::string FolderOn(std::int64_t day) const;

    // --- Any thread. ---

    // The "hrs" lines of the days that are not open all day, Monday first, then a "vsa" line
    // for each step and a "dta" line for each special day; none for a configuration without
    // hours, steps and special days.
    std::vector<std::string> StateLines() const;

private:
    enum class EdgeKind { Open, Close, Volume };
    // Remembers an edge about to act; false when it has acted already.
    bool FirstTime(WallMinute at, EdgeKind kind);

    /** This lock protects Week (with its special days) and Steps. Never held while taking another
     * lock. */
    mutable std::mutex Lock;
    OpeningHours Week;
    VolumeSteps Steps;

    // The player thread's own.
    std::optional<WallMinute> Last;
    struct Acted {
        WallMinute At;
        EdgeKind Kind;
    };
    std::deque<Acted> Recent;
};
