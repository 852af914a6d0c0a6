/*
 * Plays one message at a time: Start opens it, Check is polled until it reports an end, and
 * TakeResume then tells once whether it was started as a message between tracks.
 */
#include "AnnouncementPlayer.h"

#include <utility>

bool AnnouncementPlayer::Start(const std::string& name, const std::string& path, bool between,
                               Clock::time_point now) {
    Player.Close();
    Player.SetFileName(path);
    Player.Play();
    if (!Player.Playing) {
        Player.Close();
        return false;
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
    // Tested before the limit, so a message found finished counts as Ended even when its time is
    // also up.
    if (!Player.IsPlaying())
        progress = Progress::Ended;
    else if (now - Started >= limit)
        progress = Progress::Cut;
    if (progress != Progress::Playing) {
        Player.Close();
        Active = false;
        Resume = Between;
    }
    return progress;
}

bool AnnouncementPlayer::TakeResume() noexcept {
    return std::exchange(Resume, false);
}
