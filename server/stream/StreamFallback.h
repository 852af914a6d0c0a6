#pragma once

#include "StreamProbe.h"
#include "StreamWatch.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

// Where a stream folder stands: off (the folder is no stream), live (the stream plays), or
// falling back (the fallback folder plays, the stream is tried again in the background). The
// player thread's own, but for the word clients are told, which has its own lock.
class StreamFallback {
public:
    using Time = StreamWatch::Time;
    enum class Mode { Off, Live, Fallback };

    StreamWatch Watch;
    std::chrono::seconds RetryEvery{30};
    // The folder played while the stream is down ("fallback" of the settings).
    std::string FallbackFolder;

    Mode Current() const noexcept { return Now; }
    // The stream folder `name` was chosen, its stream at `url` (empty: none usable).
    void Enter(const std::string& name, const std::string& url, Time now);
    // The stream is down: the fallback folder plays from `now`, the stream tried RetryEvery on.
    void FallBack(Time now);
    // Another folder was chosen.
    void Leave();
    // The stream's play (re)starts at `now`: its limits count from here.
    void Restart(Time now) { LiveSince = now; }
    Time Since() const noexcept { return LiveSince; }
    const std::string& Folder() const noexcept { return StreamFolder; }
    const std::string& Url() const noexcept { return StreamUrl; }

    // While falling back: one step of the background tries; true when the stream has just
    // become clean enough to go back to. `resolve` gives the URL afresh for each try.
    template <typename Resolve> bool Probe(Time now, Resolve resolve);
    // Clean, and to be gone back to at the next track end.
    bool ReturnDue() const noexcept { return Now == Mode::Fallback && Clean; }

    // The title last recorded for the history.
    std::string Title;
    // Set while the stream itself changes the folder, so the change does not leave it.
    bool Switching = false;

    // "live", "fallback" or "off": any thread.
    std::string Word() const;

private:
    void SetMode(Mode mode);

    Mode Now = Mode::Off;
    std::string StreamFolder;
    std::string StreamUrl;
    Time LiveSince{};
    Time NextTry{};
    Time TriedAt{};
    std::unique_ptr<Platform::StreamProbe> Trial;
    bool Clean = false;

    mutable std::mutex WordLock;
    std::string Said{"off"}; // WordLock
};

template <typename Resolve> bool StreamFallback::Probe(Time now, Resolve resolve) {
    if (Now != Mode::Fallback)
        return false;
    if (!Trial) {
        if (now < NextTry)
            return false;
        NextTry = now + RetryEvery;
        try {
            StreamUrl = resolve();
            Trial = std::make_unique<Platform::StreamProbe>(StreamUrl);
            TriedAt = now;
        } catch (const std::exception&) {
            // Tried again at the next turn.
        }
        return false;
    }
    const auto reading = Trial->Read();
    if (!Watch.Down(reading, TriedAt, now).empty()) {
        Trial.reset();
        Clean = false;
        return false;
    }
    const bool was = Clean;
    Clean = Watch.Clean(reading, now);
    return Clean && !was;
}
