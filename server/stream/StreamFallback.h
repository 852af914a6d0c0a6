#pragma once

#include "StreamProbe.h"
#include "StreamWatch.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    // become clean enough to go back to. `resolve` gives the URL afresh for each try; it runs on
    // a thread of its own (a playlist's fetch may take its whole time), so it must not touch
    // the player's state.
    template <typename Resolve> bool Probe(Time now, Resolve resolve);
    // Clean, and to be gone back to at the next track end.
    bool ReturnDue() const noexcept { return Now == Mode::Fallback && Clean; }

    // The fallback folder could not be played from `now` (no tracks yet, say, while they are
    // still being copied): it is tried again every FallbackRetry, and its failures logged once.
    static constexpr std::chrono::seconds FallbackRetry{5};
    void FallbackFailed(Time now) noexcept { NextFallback = now + FallbackRetry; }
    // No folder can stand in (the fallback is a stream itself): none is tried again.
    void NoFallback() noexcept { NextFallback = Time::max(); }
    // Whether the fallback folder is to be tried again now.
    bool FallbackDue(Time now) const noexcept {
        return Now == Mode::Fallback && now >= NextFallback;
    }
    // Whether a failure to play the fallback folder is the first since the stream fell.
    bool FirstFallbackFailure() noexcept { return !std::exchange(FallbackFailing, true); }
    // Whether the fallback folder plays after failing: once.
    bool FallbackRecovered() noexcept { return std::exchange(FallbackFailing, false); }

    // The title last recorded for the history.
    std::string Title;
    // Set while the stream itself changes the folder, so the change does not leave it.
    bool Switching = false;

    // "live", "fallback" or "off": any thread.
    std::string Word() const;

private:
    using Start = std::pair<std::string, std::unique_ptr<Platform::StreamProbe>>;

    void SetMode(Mode mode);
    // Ends the try under way; one still starting is let finish on its own and dropped.
    void EndTry();

    Mode Now = Mode::Off;
    std::string StreamFolder;
    std::string StreamUrl;
    Time LiveSince{};
    Time NextTry{};
    Time TriedAt{};
    Time NextFallback{};
    bool FallbackFailing = false;
    std::unique_ptr<Platform::StreamProbe> Trial;
    std::future<Start> Starting;
    std::vector<std::future<Start>> Dropped;
    bool Clean = false;

    mutable std::mutex WordLock;
    std::string Said{"off"}; // WordLock
};

template <typename Resolve> bool StreamFallback::Probe(Time now, Resolve resolve) {
    std::erase_if(Dropped, [](const std::future<Start>& start) {
        return start.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (Now != Mode::Fallback)
        return false;
    if (!Trial) {
        if (Starting.valid()) {
            if (Starting.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            try {
                auto [url, probe] = Starting.get();
                StreamUrl = std::move(url);
                Trial = std::move(probe);
                TriedAt = now;
            } catch (const std::exception&) {
                // Tried again at the next turn.
            }
            return false;
        }
        if (now < NextTry)
            return false;
        NextTry = now + RetryEvery;
        Starting = std::async(std::launch::async, [resolve]() -> Start {
            std::string url = resolve();
            auto probe = std::make_unique<Platform::StreamProbe>(url);
            return {std::move(url), std::move(probe)};
        });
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
