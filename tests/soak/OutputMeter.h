#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using SoakClock = std::chrono::steady_clock;

// A stretch in which silence at the output is what should happen (the service restarting, a
// folder with nothing to play), and why.
struct ExpectedSilence {
    SoakClock::time_point Begin;
    SoakClock::time_point End;
    std::string Why;
};

// One unbroken recording of the output (a new one begins when the sound server restarts).
struct Recording {
    SoakClock::time_point Start;
    int SampleRate = 8000;
    std::vector<std::int16_t> Samples;
};

struct SilenceFigures {
    double RecordedSeconds = 0;
    // Silence that is neither a gap between two tracks nor inside an expected stretch.
    double UnintendedSeconds = 0;
    // Each gap between two tracks, in milliseconds, in order.
    std::vector<int> GapsMs;
    // The longest silence inside each kind of expected stretch, by its Why.
    std::vector<std::pair<std::string, double>> LongestExpected;
    // One line per unintended silence, for the report.
    std::vector<std::string> Unintended;
};

// Cuts recordings of tracks that each hold one tone (no two alike in a row) into silence and
// tones, in 20 ms windows. Where one track gives way to the next (the tone changes, or a tone
// that has lasted a whole track starts again) lies a gap between tracks, of whatever silence is
// there. Any other silence outside the expected stretches is unintended: a drop-out inside a
// track, or music that does not come back.
SilenceFigures MeasureSilence(const std::vector<Recording>& recordings,
                              const std::vector<ExpectedSilence>& expected, int trackMs);

} // namespace TestSupport
