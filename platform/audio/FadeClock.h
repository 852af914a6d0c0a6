#pragma once

#include "AudioDevice.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

// Equal-power fades of a device's streams: a stream's share of its level rises along a quarter
// sine from silence, or falls along a quarter cosine to it, over a time of its own, so two
// streams crossing keep the sum of their powers. Steps run on a thread of their own that sleeps
// while nothing fades; each share is handed to `apply`, and a fall that has reached silence to
// `faded`, both called on that thread with no lock of the clock held. A fade may be held where it
// stands until `ready` answers true (asked every step, on that thread, with no lock held): two
// fades that cross begin together once the stream coming in is heard.
class FadeClock {
public:
    static constexpr std::chrono::milliseconds Step{10};

    FadeClock(std::function<void(DeviceId, double share)> apply,
              std::function<void(DeviceId)> faded, std::function<bool()> ready = {});
    ~FadeClock(); // stops the thread; fades under way end where they stand
    FadeClock(const FadeClock&) = delete;
    FadeClock& operator=(const FadeClock&) = delete;

    // Any thread. A fade of `id` from now (held: from when `ready` answers true), replacing one
    // under way for it and starting from where that one stands.
    void Start(DeviceId id, bool rising, std::chrono::milliseconds over, bool held = false);
    // Forgets every fade, and returns once no step is being handed out any more. Not on the
    // clock's own thread.
    void Clear();

    // The share `part` (0..1) of the way through a fade from `from`.
    static double Share(bool rising, double from, double part) noexcept;

private:
    using Clock = std::chrono::steady_clock;
    struct Fade {
        DeviceId Id = 0;
        bool Rising = true;
        double From = 0.0;
        double Now = 0.0;
        Clock::time_point Began;
        std::chrono::milliseconds Over{0};
        bool Held = false;
    };
    void Run();

    const std::function<void(DeviceId, double)> Apply;
    const std::function<void(DeviceId)> Faded;
    const std::function<bool()> Ready;
    std::mutex Lock;
    std::condition_variable Changed;
    std::condition_variable Stepped;
    // This lock protects the fields below.
    std::vector<Fade> Fades;
    bool Stepping = false; // shares are being handed out
    bool Stopping = false;

    std::thread Thread; // last: it uses the fields above
};

} // namespace Platform
