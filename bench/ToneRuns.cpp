/*
 * Turns 16-bit samples into runs of known tones and measures the quiet between two of them.
 * FindTones walks whole windows, WindowTone judges each by its peak and by the Amplitude of every
 * candidate tone, and equal neighbours are joined. SilenceBetween goes back to the samples
 * themselves, because a run's borders are only as fine as a window. No state is kept between
 * calls.
 */
#include "ToneRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace Bench {

namespace {

constexpr int WindowMs = 20;

// The amplitude of one frequency in a window (Goertzel); a steady sine of amplitude A whose
// periods fit the window reads A.
double Amplitude(const std::int16_t* window, int count, int sampleRate, int hz) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / sampleRate);
    double previous = 0;
    double before = 0;
    for (int i = 0; i < count; ++i) {
        // Each step needs the two results before it, so `before` takes the old `previous` before
        // that is overwritten.
        const double now = window[i] + coefficient * previous - before;
        before = previous;
        previous = now;
    }
    // For a fitting sine of amplitude A this is (A * count / 2) squared: A = 1000 over 160 samples
    // gives a root of 80000, and 2 * 80000 / 160 is 1000 again. Rounding can leave a tiny negative
    // value, hence the clamp before the root.
    const double power = previous * previous + before * before - coefficient * previous * before;
    return 2 * std::sqrt(std::max(power, 0.0)) / count;
}

// The tone of a window: 0 for silence, -1 for none.
int WindowTone(const std::int16_t* window, int count, int sampleRate, const std::vector<int>& tones,
               int silentPeak) {
    int peak = 0;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(window[i])));
    // Tested before the tones, so faint noise is not matched to one. With the default limit a peak
    // of 399 is silence and 400 is not.
    if (peak < silentPeak)
        return 0;
    int best = -1;
    double strongest = 0;
    for (const int tone : tones) {
        const double amplitude = Amplitude(window, count, sampleRate, tone);
        if (amplitude > strongest) {
            strongest = amplitude;
            best = tone;
        }
    }
    // A sine that fills the window reads about its own peak, one that fills half of it about half.
    // With a peak of 10000 the best tone must reach 7000, so a half-filled window gives -1, as
    // does an empty tone list.
    return strongest >= 0.7 * peak ? best : -1;
}

} // namespace

std::vector<ToneRun> FindTones(const std::vector<std::int16_t>& samples, int sampleRate,
                               const std::vector<int>& tones, int silentPeak) {
    const int count = sampleRate * WindowMs / 1000;
    std::vector<ToneRun> runs;
    bool open = false;
    // A tail shorter than a window is left out.
    for (std::size_t start = 0; start + count <= samples.size(); start += count) {
        const int tone = WindowTone(&samples[start], count, sampleRate, tones, silentPeak);
        const int at = static_cast<int>(start / count) * WindowMs;
        // Closing the run here makes the same tone start a new run after a pause instead of
        // stretching the old one across it.
        if (tone <= 0) {
            open = false;
            continue;
        }
        // `open` is tested first because `runs` may still be empty, and back() needs an element.
        if (open && runs.back().Hz == tone) {
            runs.back().EndMs = at + WindowMs;
            continue;
        }
        runs.push_back(ToneRun{tone, at, at + WindowMs});
        open = true;
    }
    return runs;
}

std::string Describe(const std::vector<ToneRun>& runs) {
    std::string text;
    for (const auto& run : runs)
        text += std::to_string(run.Hz) + " Hz " + std::to_string(run.StartMs) + "-" +
                std::to_string(run.EndMs) + " ms\n";
    return text;
}

double SilenceBetween(const std::vector<std::int16_t>& samples, int sampleRate,
                      const ToneRun& before, const ToneRun& after, int quiet) {
    // The runs' borders are known to a window; look a window and more beyond each.
    const auto index = [&](int ms) {
        // Times before the start become 0 and times past the end become the sample count, so the
        // scan stays inside the recording. At 8000 Hz, 60 ms is index 480.
        return std::min(static_cast<std::size_t>(std::max(ms, 0)) *
                            static_cast<std::size_t>(sampleRate) / 1000,
                        samples.size());
    };
    // Runs that end at 100 ms and start at 140 ms are searched from 60 to 180 ms; silence beyond
    // those edges is not counted.
    const auto from = index(before.EndMs - 2 * WindowMs);
    const auto to = index(after.StartMs + 2 * WindowMs);
    std::size_t longest = 0;
    std::size_t current = 0;
    for (auto i = from; i < to; ++i) {
        current = std::abs(static_cast<int>(samples[i])) <= quiet ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    constexpr std::size_t LongerThan = 50;
    // 50 quiet samples give 0; 51 at 8000 Hz give 6.375 ms.
    return longest > LongerThan ? static_cast<double>(longest) * 1000.0 / sampleRate : 0.0;
}

} // namespace Bench
