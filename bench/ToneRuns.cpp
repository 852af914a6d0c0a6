#include "ToneRuns.h"

#include <algorithm>
#include <cstdlib>

namespace Bench {

namespace {

constexpr int WindowMs = 20;

int WindowHz(const std::int16_t* window, int count, int sampleRate, int silentPeak) {
    int peak = 0;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(window[i])));
    if (peak < silentPeak)
        return 0;
    // Crossings between clear halves of the wave, so samples close to zero do not count twice
    // or not at all.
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
    for (std::size_t start = 0; start + count <= samples.size(); start += count) {
        const int hz = WindowHz(&samples[start], count, sampleRate, silentPeak);
        const int at = static_cast<int>(start / count) * WindowMs;
        if (!runs.empty() && Alike(runs.back().Hz, hz) && runs.back().EndMs == at) {
            runs.back().EndMs = at + WindowMs;
            continue;
        }
        runs.push_back(ToneRun{hz, at, at + WindowMs});
    }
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
        if (run.Hz == 0)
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

std::string Describe(const std::vector<ToneRun>& runs) {
    std::string text;
    for (const auto& run : runs)
        text += (run.Hz == 0 ? std::string("silence") : std::to_string(run.Hz) + " Hz") + " " +
                std::to_string(run.StartMs) + "-" + std::to_string(run.EndMs) + " ms\n";
    return text;
}

double SilenceBetween(const std::vector<std::int16_t>& samples, int sampleRate,
                      const ToneRun& before, const ToneRun& after, int silentPeak) {
    // The runs' borders are known to a window; look a window and more beyond each.
    const auto index = [&](int ms) {
        return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(ms, 0)) *
                                           static_cast<std::size_t>(sampleRate) / 1000,
                                       0, samples.size());
    };
    const auto from = index(before.EndMs - 2 * WindowMs);
    const auto to = index(after.StartMs + 2 * WindowMs);
    std::size_t longest = 0;
    std::size_t current = 0;
    for (auto i = from; i < to; ++i) {
        current = std::abs(static_cast<int>(samples[i])) < silentPeak ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    const double ms = static_cast<double>(longest) * 1000.0 / sampleRate;
    return ms < 2.0 ? 0.0 : ms;
}

} // namespace Bench
