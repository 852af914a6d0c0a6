/*
 * Steps a list of fades on one worker thread, which Start wakes after changing the list under
 * Lock. Each step works out the shares under the lock, copies them aside and calls back with the
 * lock released, so a callback may start a fade without deadlock. Stepping marks these unlocked
 * stretches, and Clear waits for them to pass.
 */
#include "FadeClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Platform {

FadeClock::FadeClock(std::function<void(DeviceId, double)> apply,
                     std::function<void(DeviceId)> faded, std::function<bool()> ready)
    : Apply(std::move(apply)), Faded(std::move(faded)), Ready(std::move(ready)),
      Thread([this] { Run(); }) {}

FadeClock::~FadeClock() {
    {
        std::lock_guard lock(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Thread.join();
}

// Scales the curve to what is left to cover: halfway, a fall from 0.6 stands at 0.6 * 0.707 =
// 0.42, and a rise from 0.2 at 0.2 + 0.8 * 0.707 = 0.77.
double FadeClock::Share(bool rising, double from, double part) noexcept {
    // At the end exactly: the cosine of a quarter turn is not quite 0 in doubles.
    if (part >= 1.0)
        return rising ? 1.0 : 0.0;
    const double quarter = std::max(part, 0.0) * std::numbers::pi / 2.0;
    return rising ? from + (1.0 - from) * std::sin(quarter) : from * std::cos(quarter);
}

void FadeClock::Start(DeviceId id, bool rising, std::chrono::milliseconds over, bool held) {
    {
        std::lock_guard lock(Lock);
        const auto found =
            std::find_if(Fades.begin(), Fades.end(), [id](const Fade& f) { return f.Id == id; });
        // A new stream rises from silence; one already fading turns from where it stands.
        const double from = found != Fades.end() ? found->Now : (rising ? 0.0 : 1.0);
        if (found != Fades.end())
            Fades.erase(found);
        // Without a Ready function the hold is dropped, as Run would otherwise call an empty
        // std::function.
        Fades.push_back(Fade{id, rising, from, from, Clock::now(), over, held && Ready});
    }
    Changed.notify_all();
}

void FadeClock::Clear() {
    std::unique_lock lock(Lock);
    Fades.clear();
    // Emptying the list does not recall shares already copied out, so wait until the worker has
    // delivered them.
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
        if (std::any_of(Fades.begin(), Fades.end(), [](const Fade& f) { return f.Held; })) {
            Stepping = true;
            lock.unlock();
            const bool ready = Ready();
            lock.lock();
            Stepping = false;
            Stepped.notify_all();
            const auto now = Clock::now();
            for (auto& fade : Fades)
                if (ready && fade.Held) {
                    fade.Held = false;
                    // The time spent held does not count: the fade starts at part 0 now, and fades
                    // released together share one start.
                    fade.Began = now;
                }
        }
        const auto now = Clock::now();
        shares.clear();
        faded.clear();
        for (auto fade = Fades.begin(); fade != Fades.end();) {
            if (fade->Held) {
                ++fade;
                continue;
            }
            // A fade without length is finished in its first step, which also avoids dividing by
            // zero.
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
        Stepping = true;
        lock.unlock();
        // Shares go out before the ends, so a falling stream gets its 0 before Faded is told of
        // it.
        for (const auto& [id, share] : shares)
            Apply(id, share);
        for (const DeviceId id : faded)
            Faded(id);
        lock.lock();
        Stepping = false;
        Stepped.notify_all();
        // Start does not cut this pause short; a fade added meanwhile gets its first share at the
        // next step.
        if (!Fades.empty())
            Changed.wait_for(lock, Step, [this] { return Stopping; });
    }
}

} // namespace Platform
