#pragma once

#include "AudioDevice.h"
#include "TrackPlayer.h"

#include <chrono>
#include <set>
#include <string>

// Plays one announcement at a time on the music's audio device, as a stream of its own beside
// the track's: between tracks while the music waits, or over it. A message that plays longer
// than its limit is cut. Player thread only.
class AnnouncementPlayer {
public:
    using Clock = std::chrono::steady_clock;

    // How long the music takes to go down under a message and to come back.
    static constexpr std::chrono::milliseconds Ramp{500};
    // How long a stream takes to go down under a message meant to be heard alone.
    static constexpr std::chrono::milliseconds QuickRamp{150};

    explicit AnnouncementPlayer(Platform::AudioDevice& device) : Device(device), Player(device) {}
    ~AnnouncementPlayer(); // the music comes back up

    // Starts the file; false when the device refuses it. `between`: the music waits for it;
    // otherwise it plays over the music, lowered by `duckDb` while it lasts, going down over
    // `down`.
    bool Start(const std::string& name, const std::string& path, bool between, double duckDb,
               Clock::time_point now, std::chrono::milliseconds down = Ramp);

    // Ends the message at once, as a command that silences it or changes the track does; what
    // follows is the caller's.
    void Stop() { Finish(); }

    enum class Progress { Playing, Ended, Cut };
    // Closes the stream once it has ended or played for `limit`.
    Progress Check(Clock::time_point now, std::chrono::seconds limit);

    bool Busy() const noexcept { return Active; }
    // How long the message played: while it plays, or the last one once it has ended.
    Clock::duration Played(Clock::time_point now) const noexcept {
        return (Active ? now : EndedAt) - Started;
    }
    bool WasBetween() const noexcept { return Between; }
    // A message between tracks plays: the music waits.
    bool HoldsMusic() const noexcept { return Active && Between; }
    const std::string& Name() const noexcept { return Current; }
    // Whether a message between tracks has just ended, once: the track end that led to it was
    // counted already.
    bool TakeResume() noexcept;

    // Whether `name` is newly found unplayable, so it is logged once; a name that played is
    // logged again when it fails later.
    bool FirstFailure(const std::string& name) { return Unplayable.insert(name).second; }

private:
    void Finish();

    Platform::AudioDevice& Device;
    TTrackPlayer Player;
    bool Ducked = false;
    bool Active = false;
    bool Between = false;
    bool Resume = false;
    std::string Current;
    Clock::time_point Started;
    Clock::time_point EndedAt;
    std::set<std::string> Unplayable;
};
