/*
 * Turns recordings of the output into figures about silence. MeasureSilence has FindToneRuns split
 * each recording into runs of tone and of silence, then walks them in order, remembering the last
 * tone heard. A silence is compared with the tones on both sides and, through Uncovered, with the
 * expected stretches; it ends up as a gap between tracks, as unintended, or ignored. Positions
 * inside a recording are in milliseconds and are turned into clock times from the recording's
 * start, since the expected stretches are given in clock times.
 */
#include "OutputMeter.h"

#include "ToneRuns.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace TestSupport {

namespace {

struct Stretch {
    SoakClock::time_point Begin;
    SoakClock::time_point End;
};

SoakClock::duration Overlap(const Stretch& a, SoakClock::time_point begin,
                            SoakClock::time_point end) {
    const auto from = std::max(a.Begin, begin);
    const auto to = std::min(a.End, end);
    return to > from ? to - from : SoakClock::duration::zero();
}

// How much of the stretch no expected silence covers.
SoakClock::duration Uncovered(const Stretch& silence,
                              const std::vector<ExpectedSilence>& expected) {
    std::vector<Stretch> covered;
    for (const auto& e : expected)
        if (Overlap(silence, e.Begin, e.End) > SoakClock::duration::zero())
            covered.push_back({std::max(silence.Begin, e.Begin), std::min(silence.End, e.End)});
    std::sort(covered.begin(), covered.end(),
              [](const Stretch& a, const Stretch& b) { return a.Begin < b.Begin; });
    auto left = silence.End - silence.Begin;
    auto reached = silence.Begin;
    // The sort lets overlapping stretches be subtracted only once, with reached marking how far
    // the silence is already covered. For a silence from 0 to 100 and stretches 10 to 50 and 40 to
    // 70, left falls to 60, then only 50 to 70 is taken off and 40 remains.
    for (const auto& c : covered) {
        const auto from = std::max(c.Begin, reached);
        if (c.End > from) {
            left -= c.End - from;
            reached = c.End;
        }
    }
    return left;
}

double Seconds(SoakClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

SilenceFigures MeasureSilence(const std::vector<Recording>& recordings,
                              const std::vector<ExpectedSilence>& expected, int trackMs) {
    // A track heard whole, give or take what a stream loses of its start at a busy output.
    const int wholeMs = trackMs - 300;
    SilenceFigures figures;
    std::map<std::string, double> longest;
    const auto first = recordings.empty() ? SoakClock::time_point{} : recordings.front().Start;
    for (std::size_t r = 0; r < recordings.size(); ++r) {
        const auto& recording = recordings[r];
        figures.RecordedSeconds +=
            static_cast<double>(recording.Samples.size()) / recording.SampleRate;
        const auto at = [&](int ms) { return recording.Start + std::chrono::milliseconds(ms); };
        const auto runs = FindToneRuns(recording.Samples, recording.SampleRate);
        // Starts empty for each recording, so tones on two sides of a break in recording are never
        // compared. It points into runs and must not outlive this pass.
        const ToneRun* before = nullptr; // the last tone
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto& run = runs[i];
            if (run.Hz != 0) {
                // Two tracks that meet without a silent window between them.
                if (before != nullptr && i > 0 && runs[i - 1].Hz != 0 &&
                    (before->Hz != run.Hz || before->Length() >= wholeMs) &&
                    Uncovered({at(before->EndMs), at(run.StartMs)}, expected) ==
                        at(run.StartMs) - at(before->EndMs))
                    figures.GapsMs.push_back(run.StartMs - before->EndMs);
                before = &run;
                continue;
            }
            const Stretch silence{at(run.StartMs), at(run.EndMs)};
            // Keeps the longest single silence per reason: two stretches with the same Why are
            // compared, not added up.
            for (const auto& e : expected) {
                const double inside = Seconds(Overlap(silence, e.Begin, e.End));
                if (inside > 0)
                    longest[e.Why] = std::max(longest[e.Why], inside);
            }
            const auto uncovered = Uncovered(silence, expected);
            if (uncovered <= SoakClock::duration::zero())
                continue;
            // Null when the silence is the last run of its recording, in which case it cannot
            // count as a gap between tracks.
            const ToneRun* after = i + 1 < runs.size() ? &runs[i + 1] : nullptr;
            // The run ends with the last recording: the soak stopped listening in a gap.
            if (after == nullptr && r + 1 == recordings.size() && run.Length() < 1000)
                continue;
            // With trackMs 3000 a tone counts as whole from 2700 ms. The same tone on both sides
            // of a silence is a new track after 3000 ms, but a drop-out after 1000 ms.
            const bool trackChanged = before != nullptr && after != nullptr &&
                                      (before->Hz != after->Hz || before->Length() >= wholeMs);
            if (trackChanged && uncovered == silence.End - silence.Begin) {
                figures.GapsMs.push_back(run.Length());
                continue;
            }
            // A gap that ran into a fault's stretch: only what outlasts the stretch by more than
            // a gap's length is the music failing to come back.
            if (trackChanged && uncovered < std::chrono::seconds(1))
                continue;
            // A silence from 1000 to 6000 ms with a stretch from 900 to 3000 leaves 3000 ms
            // uncovered. That is not under a second, so 3.0 s is added even though the track
            // changed.
            figures.UnintendedSeconds += Seconds(uncovered);
            figures.Unintended.push_back(
                "at " + std::to_string(Seconds(silence.Begin - first)).substr(0, 8) + " s: " +
                std::to_string(static_cast<int>(Seconds(uncovered) * 1000)) + " ms after " +
                (before ? std::to_string(before->Hz) + " Hz for " +
                              std::to_string(before->Length()) + " ms"
                        : std::string("nothing")) +
                ", before " + (after ? std::to_string(after->Hz) + " Hz" : std::string("the end")));
        }
    }
    figures.LongestExpected.assign(longest.begin(), longest.end());
    return figures;
}

} // namespace TestSupport
