/*
 * Turns the movement of the local clock into volume steps and open or close edges. Begin sets the
 * starting minute, and each Check then covers the minutes since the previous look. The edges found
 * there and StartVolume's step pass through FirstTime, which lets a remembered minute and kind act
 * a single time. Week and Steps are read and written under Lock, because StateLines may run on
 * another thread, while Last and Recent are used without it.
 */
#include "Dayparts.h"

#include "Line.h"
#include "Messages.h"

#include <algorithm>

namespace {

// Edges acted on that are remembered; a clock set back replays only the last few.
constexpr std::size_t RecentLimit = 32;

} // namespace

// Both are replaced under one lock, so StateLines cannot see new hours beside old steps.
void Dayparts::Configure(const OpeningHours& week, const VolumeSteps& steps) {
    const std::lock_guard guard(Lock);
    Week = week;
    Steps = steps;
}

// Without this call the first Check would only record the minute and report no edge.
bool Dayparts::Begin(WallMinute now) {
    Last = now;
    const std::lock_guard guard(Lock);
    return Week.IsOpen(now);
}

std::optional<std::int32_t> Dayparts::StartVolume(WallMinute now) {
    std::optional<VolumeSteps::Due> step;
    {
        const std::lock_guard guard(Lock);
        // The range excludes its start: a weekly step due exactly seven days ago is left out, but
        // the same step is then due at `now`.
        step = Steps.Latest(now - 7 * Protocol::MinutesPerDay, now);
    }
    if (!step || !FirstTime(step->At, EdgeKind::Volume))
        return std::nullopt;
    return step->Volume;
}

Dayparts::Edges Dayparts::Check(WallMinute now) {
    Edges edges;
    // No move or a step back only resets the mark; a clock put back from 03:00 to 02:00 is
    // followed from 02:00 on.
    if (!Last || now <= *Last) {
        Last = now;
        return edges;
    }
    const WallMinute after = *Last;
    Last = now;
    std::optional<WallMinute> change;
    bool open = false;
    std::optional<VolumeSteps::Due> step;
    {
        const std::lock_guard guard(Lock);
        // A long jump gives its net result: with hours from 09:00 to 18:00, a move from 08:59 to
        // 18:01 finds the change at 18:00 and closed hours, so just the closing is reported.
        change = Week.LastChange(after, now);
        open = Week.IsOpen(now);
        step = Steps.Latest(after, now);
    }
    if (step && FirstTime(step->At, EdgeKind::Volume))
        edges.Volume = step->Volume;
    if (change && FirstTime(*change, open ? EdgeKind::Open : EdgeKind::Close))
        edges.Open = open;
    return edges;
}

bool Dayparts::IsOpen(WallMinute now) const {
    const std::lock_guard guard(Lock);
    return Week.IsOpen(now);
}

bool Dayparts::FirstTime(WallMinute at, EdgeKind kind) {
    // The kind is compared too, since a step and an opening can share a minute and both have to
    // act.
    const bool acted = std::any_of(Recent.begin(), Recent.end(),
                                   [&](const Acted& a) { return a.At == at && a.Kind == kind; });
    if (acted)
        return false;
    Recent.push_back({at, kind});
    if (Recent.size() > RecentLimit)
        Recent.pop_front();
    return true;
}

void Dayparts::SetHours(int weekday, const Protocol::DayHours& hours) {
    const std::lock_guard guard(Lock);
    // `at` throws std::out_of_range for a weekday outside 0 to 6.
    Week.Days.at(static_cast<std::size_t>(weekday)) = hours;
}

bool Dayparts::CanSetStep(const Protocol::StepKey& key) const {
    const std::lock_guard guard(Lock);
    return Steps.All().count(key) > 0 || Steps.All().size() < VolumeSteps::Limit;
}

bool Dayparts::HasStep(const Protocol::StepKey& key) const {
    const std::lock_guard guard(Lock);
    return Steps.All().count(key) > 0;
}

bool Dayparts::SetStep(const Protocol::StepKey& key, std::int32_t volume) {
    const std::lock_guard guard(Lock);
    return Steps.Set(key, volume);
}

bool Dayparts::RemoveStep(const Protocol::StepKey& key) {
    const std::lock_guard guard(Lock);
    return Steps.Remove(key);
}

bool Dayparts::CanSetDate(const Protocol::DateKey& key) const {
    const std::lock_guard guard(Lock);
    return Week.Dates.CanSet(key);
}

bool Dayparts::HasDate(const Protocol::DateKey& key) const {
    const std::lock_guard guard(Lock);
    return Week.Dates.Has(key);
}

bool Dayparts::SetDate(const Protocol::DateSetting& setting) {
    const std::lock_guard guard(Lock);
    return Week.Dates.Set(setting);
}

bool Dayparts::RemoveDate(const Protocol::DateKey& key) {
    const std::lock_guard guard(Lock);
    return Week.Dates.Remove(key);
}

std::string Dayparts::FolderOn(std::int64_t day) const {
    const std::lock_guard guard(Lock);
    return Week.Dates.FolderOn(day);
}

std::vector<std::string> Dayparts::StateLines() const {
    std::vector<std::string> lines;
    const std::lock_guard guard(Lock);
    for (const int weekday : Protocol::WeekOrder) {
        const auto& hours = Week.Days[static_cast<std::size_t>(weekday)];
        if (hours.Type != Protocol::DayHours::Kind::AllDay)
            lines.push_back(Protocol::BuildLine(Protocol::MsgHours,
                                                Protocol::FormatHoursArgument({weekday, hours})));
    }
    for (const auto& [key, volume] : Steps.All())
        lines.push_back(
            Protocol::BuildLine(Protocol::MsgStepSet, Protocol::FormatStepArgument({key, volume})));
    for (const auto& [text, setting] : Week.Dates.All())
        lines.push_back(
            Protocol::BuildLine(Protocol::MsgDateSet, Protocol::FormatDateArgument(setting)));
    return lines;
}
