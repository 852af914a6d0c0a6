#pragma once

#include <chrono>

// The pauses between a client's attempts to reach the service again: 1 s, then twice as long
// after each failure, at most 30 s, so a service that is away for long is not hammered.
class TRetryPause {
public:
    static constexpr std::chrono::milliseconds First{1000};
    static constexpr std::chrono::milliseconds Longest{30000};

    // The next pause; each call doubles the one after it.
    std::chrono::milliseconds Next();
    void Reset() { Pause = First; }

private:
    std::chrono::milliseconds Pause = First;
};
