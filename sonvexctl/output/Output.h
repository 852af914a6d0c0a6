#pragma once

#include "PlayerState.h"

#include <ostream>

// "playing", "paused", "stopped" for the service's state words; "starting" before it sent one.
std::string StateWord(const std::string& state);

// Everything sonvexctl prints on standard output, as lines for people and grep, or as JSON
// (one object per line) for scripts.
class Output {
public:
    Output(std::ostream& out, bool json) : Out(out), Json(json) {}

    // Track, state, folder, volume, shuffle; hours and volume steps where the service has any.
    void Status(const PlayerState& state);
    void FolderList(const PlayerState& state);
    // The schedule entries in number order, each with its number.
    void SheduleWeek(const PlayerState& state);
    // The opening hours of each weekday, Monday first.
    void HoursWeek(const PlayerState& state);
    // The volume steps: every day's first, then each weekday's, Monday first, by time.
    void StepList(const PlayerState& state);
    // The special days, in the order of their keys.
    void DateList(const PlayerState& state);
    // One line of a CSV export, as it came.
    void CsvLine(const std::string& line);
    // The announcements in the service's order, and the one that plays now.
    void AnnouncementList(const PlayerState& state);
    // One change, with the value it left; flushed at once for watchers.
    void Report(const PlayerState& state, const Change& change);
    // A watch's connection lost (with the reason) or back.
    void Connection(bool up, const std::string& reason);

private:
    std::ostream& Out;
    bool Json;
};
