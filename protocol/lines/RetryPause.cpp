/*
 * Hands out the stored pause, then doubles it: after 16 s comes 30 s.
 */
#include "RetryPause.h"

#include <algorithm>

std::chrono::milliseconds TRetryPause::Next() {
    const auto pause = Pause;
    Pause = std::min(Pause * 2, Longest);
    return pause;
}
