/*
 * Merges flags raised by other threads with two deadlines of one Cycle each: Raise sets a flag
 * under Lock and wakes Next, which works out the turn afresh after each wake-up.
 */
#include "CyclePace.h"

#include <algorithm>

void CyclePace::Raise(bool CyclePace::*flag) noexcept {
    {
        const std::lock_guard guard(Lock);
        this->*flag = true;
    }
    Changed.notify_one();
}

void CyclePace::CommandArrived() noexcept {
    Raise(&CyclePace::Arrived);
}

void CyclePace::StreamEnded() noexcept {
    Raise(&CyclePace::Ended);
}

void CyclePace::Stop() noexcept {
    Raise(&CyclePace::Stopping);
}

CyclePace::Turn CyclePace::Next(bool commandsWaiting) {
    const auto watchAt = LastWatch + Cycle;
    const auto takeAt = LastTake + Cycle;
    std::unique_lock lock(Lock);
    for (;;) {
        const auto now = Clock::now();
        const bool command = commandsWaiting || Arrived;
        Turn turn;
        turn.Watch = Stopping || Ended || now >= watchAt;
        turn.Take = Stopping || (command && now >= takeAt);
        if (turn.Watch || turn.Take) {
            // Stopping is not cleared, so each turn after a stop is a full one.
            Ended = false;
            if (turn.Take)
                Arrived = false;
            if (turn.Watch)
                LastWatch = now;
            return turn;
        }
        // With the last take at 0 ms and the last watch at 200 ms, a waiting command wakes this at
        // 300 ms, otherwise it sleeps until 500 ms.
        Changed.wait_until(lock, command ? std::min(watchAt, takeAt) : watchAt);
    }
}
