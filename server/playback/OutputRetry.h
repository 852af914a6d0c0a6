#pragma once

#include <chrono>

// While the audio output is gone (a sound server restarted, a card unplugged, an output that
// does not parse), the current track is tried again after a pause that grows from 1 s to 30 s,
// instead of running through the playlist; the loss and the return are told once each. A try
// counts as the return only once it has played for a while, since an output may take a stream
// and fail it a moment later. Used on the player thread only.
class OutputRetry {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FirstPause{1000};
    static constexpr std::chrono::milliseconds LongestPause{30000};
    static constexpr std::chrono::milliseconds Proof{3000};

    // Lost, and no try under way: the track is not watched, only the pause.
    bool Waiting() const noexcept { return Lost && !Trying; }
    bool Due(Clock::time_point now) const noexcept { return Waiting() && now >= NextTry; }

    // The output failed (again); true when this begins a loss.
    bool Failed(Clock::time_point now);
    // A try has begun.
    void Tried(Clock::time_point now);
    // Asked while the track plays: true when a try has now played long enough to end a loss.
    bool Restored(Clock::time_point now);

private:
    bool Lost = false;
    bool Trying = false;
    std::chrono::milliseconds Pause{0};
    Clock::time_point NextTry;
    Clock::time_point TriedAt;
};
