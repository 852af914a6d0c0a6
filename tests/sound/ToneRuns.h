#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// A stretch of a recording that holds one tone, or silence (Hz 0).
struct ToneRun {
    int Hz = 0;
    int StartMs = 0;
    int EndMs = 0;
    int Length() const { return EndMs - StartMs; }
};

// Cuts a mono recording into runs of silence and of steady tones, in 20 ms windows: a window
// whose peak stays under `silentPeak` is silence, any other is a tone measured by its zero
// crossings (to within 25 Hz). Windows that fit no neighbour (where one tone gives way to the
// next) are left out; neighbouring runs of the same kind are joined.
std::vector<ToneRun> FindToneRuns(const std::vector<std::int16_t>& samples, int sampleRate,
                                  int silentPeak = 400);

// The tone runs of at least 100 ms, in order, each matched to the nearest of `tones` within
// 60 Hz (others dropped).
std::vector<ToneRun> HeardTones(const std::vector<ToneRun>& runs, const std::vector<int>& tones);
// Every silence between the first and the last sound from `fromMs` to `toMs` of a recording,
// in milliseconds, as bench/gap_meter.py measures it: a run of samples with |x| <= 200 longer
// than 50 samples.
std::vector<double> Silences(const std::vector<std::int16_t>& samples, int sampleRate, int fromMs,
                             int toMs);

// The windows ToneLevels measures in: whole cycles of every tone the tests use.
inline constexpr int LevelWindowMs = 50;
// The amplitude of `hz` in each 50 ms window of a recording.
std::vector<double> ToneLevels(const std::vector<std::int16_t>& samples, int sampleRate, int hz);

// Where a tone's levels (one a window) stand at half their peak or above: from the first such
// window to the end of its run, and on to the last such window.
struct HalfPeakSpan {
    double Peak = 0;
    std::size_t First = 0;
    std::size_t End = 0;     // one past the first run
    std::size_t LastEnd = 0; // one past the last window at half the peak
};
HalfPeakSpan AboveHalfPeak(const std::vector<double>& levels);

// One line a run, for failure messages.
std::string Describe(const std::vector<ToneRun>& runs);

} // namespace TestSupport
