#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// When the player thread takes its next turn. It watches the track every cycle and at once when
// the audio device reports the end of a stream; it takes a command as soon as one arrives, but
// at most one a cycle, so a burst is still worked off one per cycle and a flood fills the
// mailbox.
class CyclePace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Cycle{300};

    struct Turn {
        bool Watch = false; // look at the end of the track
        bool Take = false;  // take a command from the mailbox
    };

    // Any thread.
    void CommandArrived() noexcept;
    void StreamEnded() noexcept;
    // Ends every wait at once with a full turn, so a stop request is not kept waiting.
    void Stop() noexcept;

    // Player thread: sleeps until the next turn and says what it is for; `commandsWaiting`
    // tells whether the mailbox holds a command already.
    Turn Next(bool commandsWaiting);
    // Player thread: a command has been taken.
    void Took() { LastTake = Clock::now(); }

private:
    void Raise(bool CyclePace::*flag) noexcept;

    std::mutex Lock;
    std::condition_variable Changed;
    // This lock protects these three.
    bool Arrived = false;
    bool Ended = false;
    bool Stopping = false;

    // The player thread's own.
    Clock::time_point LastWatch = Clock::now();
    Clock::time_point LastTake{};
};
