#include "StreamWatch.h"

#include <algorithm>

namespace {

// Sound that stopped longer ago than this breaks a clean run; a song's quiet bars do not.
constexpr std::chrono::seconds QuietBreak{2};

} // namespace

std::string StreamWatch::Down(const Platform::StreamReading& reading, Time since, Time now) const {
    if (reading.Failed)
        return "поток оборвался";
    if (now - reading.Last.value_or(since) > Timeout)
        return "нет данных " + std::to_string(Timeout.count()) + " с";
    if (now - std::max(reading.Loud.value_or(since), since) > Silence)
        return "тишина " + std::to_string(Silence.count()) + " с";
    return {};
}

bool StreamWatch::Clean(const Platform::StreamReading& reading, Time now) const {
    if (reading.Failed || !reading.Since || !reading.Last || !reading.Loud)
        return false;
    return now - *reading.Since >= CleanRun && now - *reading.Last < QuietBreak &&
           now - *reading.Loud < std::min<std::chrono::steady_clock::duration>(QuietBreak, Silence);
}
