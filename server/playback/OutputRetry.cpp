/*
 * Tracks an output loss as a small state machine: Failed opens or prolongs it, Tried starts a
 * trial, Restored ends it.
 */
#include "OutputRetry.h"

#include <algorithm>

bool OutputRetry::Failed(Clock::time_point now) {
    const bool begins = !Lost;
    // Successive failures wait 1, 2, 4, 8, 16, then 30 s.
    Pause = begins ? FirstPause : std::min(Pause * 2, LongestPause);
    NextTry = now + Pause;
    Lost = true;
    Trying = false;
    return begins;
}

void OutputRetry::Tried(Clock::time_point now) {
    Trying = true;
    TriedAt = now;
}

bool OutputRetry::Restored(Clock::time_point now) {
    if (!Lost || !Trying || now - TriedAt < Proof)
        return false;
    Lost = false;
    Trying = false;
    Pause = std::chrono::milliseconds(0);
    return true;
}
