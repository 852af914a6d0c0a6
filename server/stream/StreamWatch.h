#pragma once

#include "StreamReading.h"

#include <chrono>
#include <string>

// Judges a stream from what it delivered: down when it failed, stalled (no data for `Timeout`)
// or went quiet (nothing above -50 dBFS for `Silence`); clean once it has delivered sound without
// a break for `CleanRun`.
struct StreamWatch {
    using Time = Platform::StreamReading::Time;
    std::chrono::seconds Timeout{8};
    std::chrono::seconds Silence{20};
    std::chrono::seconds CleanRun{10};

    // Why the stream is down, in words for the log; empty while it is not. `since`: when it
    // was opened, which counts as its last data and sound until it has sent any.
    std::string Down(const Platform::StreamReading& reading, Time since, Time now) const;
    // Whether it has played cleanly for CleanRun, up to a moment ago.
    bool Clean(const Platform::StreamReading& reading, Time now) const;
};
