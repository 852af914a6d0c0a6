#include "ToneRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>

namespace TestSupport {

namespace {

constexpr int WindowMs = 20;
constexpr int MinToneMs = 100;

int WindowHz(const std::int16_t* window, int count, int sampleRate, int silentPeak) {
    int peak = 0;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(window[i])));
    if (peak < silentPeak)
        return 0;
    // Crossings between clear halves of the wave, so samples close to zero (which a tone at an
    // even fraction of the rate keeps hitting) do not count twice or not at all.
    const int clear = peak / 4;
    int crossings = 0;
    int sign = 0;
    for (int i = 0; i < count; ++i) {
        const int value = window[i];
        const int now = value > clear ? 1 : value < -clear ? -1 : 0;
        if (now != 0 && sign != 0 && now != sign)
            ++crossings;
        if (now != 0)
            sign = now;
    }
    // Two crossings a period; at least 1 Hz so that a sounding window never reads as silence.
    return std::max(1, crossings * sampleRate / (2 * count));
}

bool Alike(int a, int b) {
    return (a == 0) == (b == 0) && std::abs(a - b) <= 60;
}

} // namespace

std::vector<ToneRun> FindToneRuns(const std::vector<std::int16_t>& samples, int sampleRate,
                                  int silentPeak) {
    const int count = sampleRate * WindowMs / 1000;
    std::vector<ToneRun> runs;
    // A run's tone is the reading most of its windows give: the first window of a sound that
    // starts inside it reads low, and a tone whose period divides the window reads one crossing
    // more or less by its phase.
    std::map<int, int> readings;
    int mostRead = 0;
    for (std::size_t start = 0; start + count <= samples.size(); start += count) {
        const int hz = WindowHz(&samples[start], count, sampleRate, silentPeak);
        const int at = static_cast<int>(start / count) * WindowMs;
        if (!runs.empty() && Alike(runs.back().Hz, hz) && runs.back().EndMs == at) {
            runs.back().EndMs = at + WindowMs;
            if (++readings[hz] > mostRead) {
                mostRead = readings[hz];
                runs.back().Hz = hz;
            }
            continue;
        }
        runs.push_back(ToneRun{hz, at, at + WindowMs});
        readings = {{hz, 1}};
        mostRead = 1;
    }
    // A single window between two runs is where one sound gives way to another: drop it, and
    // join what it separated when that is alike.
    std::vector<ToneRun> joined;
    for (const auto& run : runs) {
        if (run.Length() <= WindowMs && run.Hz != 0)
            continue;
        if (!joined.empty() && Alike(joined.back().Hz, run.Hz) &&
            run.StartMs - joined.back().EndMs <= WindowMs) {
            joined.back().EndMs = run.EndMs;
            continue;
        }
        joined.push_back(run);
    }
    return joined;
}

std::vector<ToneRun> HeardTones(const std::vector<ToneRun>& runs, const std::vector<int>& tones) {
    std::vector<ToneRun> heard;
    for (const auto& run : runs) {
        // Where one tone gives way to the next, a window or two mix both into a third.
        if (run.Hz == 0 || run.Length() < MinToneMs)
            continue;
        for (const int tone : tones) {
            if (std::abs(run.Hz - tone) <= 60) {
                if (!heard.empty() && heard.back().Hz == tone &&
                    run.StartMs - heard.back().EndMs <= 2 * WindowMs)
                    heard.back().EndMs = run.EndMs;
                else
                    heard.push_back(ToneRun{tone, run.StartMs, run.EndMs});
                break;
            }
        }
    }
    return heard;
}

std::vector<double> Silences(const std::vector<std::int16_t>& samples, int sampleRate, int fromMs,
                             int toMs) {
    constexpr int Quiet = 200;
    constexpr std::size_t LongerThan = 50;
    const auto at = [&](int ms) {
        return samples.begin() + static_cast<std::ptrdiff_t>(std::clamp<std::int64_t>(
                                     std::int64_t{ms} * sampleRate / 1000, 0,
                                     static_cast<std::int64_t>(samples.size())));
    };
    const auto loud = [](std::int16_t x) { return std::abs(static_cast<int>(x)) > Quiet; };
    const auto first = std::find_if(at(fromMs), at(toMs), loud);
    const auto last =
        std::find_if(std::make_reverse_iterator(at(toMs)), std::make_reverse_iterator(first), loud)
            .base();
    std::vector<double> found;
    std::size_t run = 0;
    for (auto at = first; at < last; ++at) {
        if (!loud(*at)) {
            ++run;
            continue;
        }
        if (run > LongerThan)
            found.push_back(static_cast<double>(run) * 1000.0 / sampleRate);
        run = 0;
    }
    return found;
}

std::vector<double> ToneLevels(const std::vector<std::int16_t>& samples, int sampleRate, int hz) {
    const auto window = static_cast<std::size_t>(sampleRate * LevelWindowMs / 1000);
    std::vector<double> levels;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        double re = 0;
        double im = 0;
        for (std::size_t n = 0; n < window; ++n) {
            const double phase = 2.0 * M_PI * hz * static_cast<double>(n) / sampleRate;
            re += samples[start + n] * std::cos(phase);
            im += samples[start + n] * std::sin(phase);
        }
        levels.push_back(2.0 * std::hypot(re, im) / static_cast<double>(window));
    }
    return levels;
}

HalfPeakSpan AboveHalfPeak(const std::vector<double>& levels) {
    HalfPeakSpan span;
    if (levels.empty())
        return span;
    span.Peak = *std::max_element(levels.begin(), levels.end());
    while (span.First < levels.size() && levels[span.First] < span.Peak / 2)
        ++span.First;
    span.End = span.First;
    while (span.End < levels.size() && levels[span.End] >= span.Peak / 2)
        ++span.End;
    span.LastEnd = levels.size();
    while (span.LastEnd > span.First && levels[span.LastEnd - 1] < span.Peak / 2)
        --span.LastEnd;
    return span;
}

std::string Describe(const std::vector<ToneRun>& runs) {
    std::string text;
    for (const auto& run : runs)
        text += (run.Hz == 0 ? std::string("silence") : std::to_string(run.Hz) + " Hz") + " " +
                std::to_string(run.StartMs) + "-" + std::to_string(run.EndMs) + " ms\n";
    return text;
}

} // namespace TestSupport
