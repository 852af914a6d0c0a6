/*
 * Runs volume fades on a thread of its own. Start puts a fade on a list guarded by Lock; Run
 * wakes, works out each fade's share from the time passed, and hands it to Apply once per Step
 * until the fade is over. A falling fade that has ended is then told to Faded.
 */
#include "FadeClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Platform {

// Run may begin before this constructor returns, so the members it uses must be declared ahead of
// Thread.
FadeClock::FadeClock(std::function<void(DeviceId, double)> apply,
                     std::function<void(DeviceId)> faded)
    : Apply(std::move(apply)), Faded(std::move(faded)), Thread([this] { Run(); }) {}

// Fades still under way are dropped without a last Apply or Faded.
FadeClock::~FadeClock() {
    {
        std::lock_guard lock(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Thread.join();
}

// Sine and cosine keep the summed power of a crossfade level: halfway, a rise from 0 and a fall
// from 1 both stand at 0.707, and the squares add up to 1. A rise from 0.4 is then at 0.4 + 0.6 *
// 0.707 = 0.82.
double FadeClock::Share(bool rising, double from, double part) noexcept {
    const double quarter = std::clamp(part, 0.0, 1.0) * std::numbers::pi / 2.0;
    return rising ? from + (1.0 - from) * std::sin(quarter) : from * std::cos(quarter);
}

void FadeClock::Start(DeviceId id, bool rising, std::chrono::milliseconds over) {
    {
        std::lock_guard lock(Lock);
        const auto found =
            std::find_if(Fades.begin(), Fades.end(), [id](const Fade& f) { return f.Id == id; });
        // A new stream rises from silence; one already fading turns from where it stands.
        const double from = found != Fades.end() ? found->Now : (rising ? 0.0 : 1.0);
        // One fade per id, or two would apply opposing shares in the same step.
        if (found != Fades.end())
            Fades.erase(found);
        Fades.push_back(Fade{id, rising, from, from, Clock::now(), over});
    }
    Changed.notify_all();
}

// Once this returns, no callback of an earlier fade is still running. Calling it from Apply or
// Faded would wait for itself forever.
void FadeClock::Clear() {
    std::unique_lock lock(Lock);
    Fades.clear();
    Stepped.wait(lock, [this] { return !Stepping; });
}

void FadeClock::Run() {
    std::unique_lock lock(Lock);
    std::vector<std::pair<DeviceId, double>> shares;
    std::vector<DeviceId> faded;
    while (true) {
        Changed.wait(lock, [this] { return !Fades.empty() || Stopping; });
        if (Stopping)
            return;
        const auto now = Clock::now();
        shares.clear();
        faded.clear();
        for (auto fade = Fades.begin(); fade != Fades.end();) {
            // A fade over no time ends in its first step, without a division by zero.
            const double part = fade->Over.count() <= 0
                                    ? 1.0
                                    : std::chrono::duration<double>(now - fade->Began) /
                                          std::chrono::duration<double>(fade->Over);
            fade->Now = Share(fade->Rising, fade->From, part);
            shares.emplace_back(fade->Id, fade->Now);
            if (part < 1.0) {
                ++fade;
                continue;
            }
            if (!fade->Rising)
                faded.push_back(fade->Id);
            fade = Fades.erase(fade);
        }
        // The callbacks run without Lock, so they may call Start; Stepping makes Clear wait for
        // them meanwhile.
        Stepping = true;
        lock.unlock();
        for (const auto& [id, share] : shares)
            Apply(id, share);
        for (const DeviceId id : faded)
            Faded(id);
        lock.lock();
        Stepping = false;
        Stepped.notify_all();
        // Only Stopping cuts this wait short; a fade started meanwhile gets its first share at the
        // next step.
        if (!Fades.empty())
            Changed.wait_for(lock, Step, [this] { return Stopping; });
    }
}

} // namespace Platform
