/*
 * Returns the current pause and doubles the next, up to Longest.
 */
#include "ReconnectPause.h"

#include <algorithm>

std::chrono::milliseconds TReconnectPause::Next() {
    const auto pause = Pause;
    Pause = std::min(Pause * 2, Longest);
    return pause;
}
