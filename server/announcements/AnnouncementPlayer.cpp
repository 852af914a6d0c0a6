/*
 * Carries one message at a time through start, polling and end. Start, Check, Stop and the
 * destructor all go through Finish, which closes the stream and lifts the duck. Name, kind and
 * start time survive it, so callers can still log the ended message.
 */
#include "AnnouncementPlayer.h"

#include <cmath>
#include <utility>

AnnouncementPlayer::~AnnouncementPlayer() {
    try {
        Finish();
    } catch (...) {
    }
}

bool AnnouncementPlayer::Start(const std::string& name, const std::string& path, bool between,
                               double duckDb, Clock::time_point now,
                               std::chrono::milliseconds down) {
    Finish();
    Player.SetFileName(path);
    Player.Play();
    if (!Player.Playing) {
        Player.Close();
        return false;
    }
    if (!between) {
        // Decibels become a linear gain: a duckDb of 20 gives 10^-1 = 0.1.
        Device.Duck(std::pow(10.0, -duckDb / 20.0), down, Player.DeviceId);
        Ducked = true;
    }
    Unplayable.erase(name);
    Active = true;
    Between = between;
    Current = name;
    Started = now;
    return true;
}

AnnouncementPlayer::Progress AnnouncementPlayer::Check(Clock::time_point now,
                                                       std::chrono::seconds limit) {
    if (!Active)
        return Progress::Ended;
    Progress progress = Progress::Playing;
    if (!Player.IsPlaying())
        progress = Progress::Ended;
    else if (now - Started >= limit)
        progress = Progress::Cut;
    if (progress != Progress::Playing) {
        Finish();
        // Set only here, so a message ended by Stop leaves no new resume.
        Resume = Between;
    }
    return progress;
}

void AnnouncementPlayer::Finish() {
    // A repeated call must not move the end time that Played relies on.
    if (Active)
        EndedAt = Clock::now();
    Player.Close();
    Active = false;
    if (std::exchange(Ducked, false))
        Device.Duck(1.0, Ramp, 0);
}

bool AnnouncementPlayer::TakeResume() noexcept {
    return std::exchange(Resume, false);
}
