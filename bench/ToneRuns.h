#pragma once

// Cuts a recording of known tones into runs, after the sound tests' tone runs
// (tests/sound/ToneRuns), and measures the silence between two runs to the sample.
#include <cstdint>
#include <string>
#include <vector>

namespace Bench {

// A stretch of a recording that holds one tone.
struct ToneRun {
    int Hz = 0;
    int StartMs = 0;
    int EndMs = 0;
    int Length() const { return EndMs - StartMs; }
};

// The runs of `tones` in a mono recording, in order, in 20 ms windows. A window whose peak
// stays under `silentPeak` is silence; any other belongs to the tone that holds most of it, or
// to none where no tone holds most (one sound giving way to another or to silence: counting
// zero crossings there, as the tests do, can read a half-silent window as a lower tone).
// Neighbouring windows of one tone make a run; silence and windows of no tone end it.
std::vector<ToneRun> FindTones(const std::vector<std::int16_t>& samples, int sampleRate,
                               const std::vector<int>& tones, int silentPeak = 400);
std::string Describe(const std::vector<ToneRun>& runs);

// Milliseconds of silence between two consecutive runs, to the sample, by the rule of
// bench/gap_meter.py: the longest stretch of samples with |x| <= `quiet` around the border of
// the two, when it is longer than 50 samples (shorter ones are a wave passing zero); else 0.
double SilenceBetween(const std::vector<std::int16_t>& samples, int sampleRate,
                      const ToneRun& before, const ToneRun& after, int quiet = 200);

} // namespace Bench
