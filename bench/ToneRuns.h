#pragma once

// A copy of the sound tests' tone-run cutter (tests/sound/ToneRuns), so the benchmarks do not
// depend on the test tree, with a finer measure of the silence between two runs.
#include <cstdint>
#include <string>
#include <vector>

namespace Bench {

// A stretch of a recording that holds one tone, or silence (Hz 0).
struct ToneRun {
    int Hz = 0;
    int StartMs = 0;
    int EndMs = 0;
    int Length() const { return EndMs - StartMs; }
};

// Cuts a mono recording into runs of silence and of steady tones, in 20 ms windows: a window
// whose peak stays under `silentPeak` is silence, any other is a tone measured by its zero
// crossings. Windows where one tone gives way to the next are left out; neighbouring runs of
// the same kind are joined.
std::vector<ToneRun> FindToneRuns(const std::vector<std::int16_t>& samples, int sampleRate,
                                  int silentPeak = 400);

// The tone runs alone, in order, each matched to the nearest of `tones` within 60 Hz.
std::vector<ToneRun> HeardTones(const std::vector<ToneRun>& runs, const std::vector<int>& tones);
std::string Describe(const std::vector<ToneRun>& runs);

// Milliseconds of silence between two consecutive heard tones, to the sample: the longest
// stretch under `silentPeak` around the border of the two runs. Stretches shorter than 2 ms
// are a wave passing zero, not silence, and count as 0.
double SilenceBetween(const std::vector<std::int16_t>& samples, int sampleRate,
                      const ToneRun& before, const ToneRun& after, int silentPeak = 400);

} // namespace Bench
