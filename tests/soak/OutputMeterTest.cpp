// The soak's silence meter on recordings made up here, so it is known to tell a gap between two
// tracks from a drop-out inside one, and an expected silence from music that does not come back.
#include "OutputMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

constexpr int Rate = 8000;
constexpr int TrackMs = 3000;

// A recording put together from pieces: a tone in Hz for so many ms, or silence (Hz 0).
struct Piece {
    int Hz;
    int Ms;
};

Recording Make(const std::vector<Piece>& pieces, SoakClock::time_point start) {
    Recording recording{start, Rate, {}};
    for (const auto& piece : pieces) {
        const int count = piece.Ms * Rate / 1000;
        for (int i = 0; i < count; ++i)
            recording.Samples.push_back(
                piece.Hz == 0 ? std::int16_t{0}
                              : static_cast<std::int16_t>(
                                    5000 * std::sin(2 * std::numbers::pi * piece.Hz * i / Rate)));
    }
    return recording;
}

struct Case {
    const char* Name;
    std::vector<Piece> Pieces;
    // An expected silence from this ms to that, when To > 0.
    int ExpectedFrom = 0;
    int ExpectedTo = 0;
    double Unintended;
    std::vector<int> Gaps;
};

class Meter : public ::testing::TestWithParam<Case> {};

TEST_P(Meter, SortsEachSilence) {
    const auto& c = GetParam();
    const auto start = SoakClock::now();
    std::vector<ExpectedSilence> expected;
    if (c.ExpectedTo > 0)
        expected.push_back({start + std::chrono::milliseconds(c.ExpectedFrom),
                            start + std::chrono::milliseconds(c.ExpectedTo), "restart"});
    const auto figures = MeasureSilence({Make(c.Pieces, start)}, expected, TrackMs);
    EXPECT_NEAR(figures.UnintendedSeconds, c.Unintended, 0.045);
    ASSERT_EQ(figures.GapsMs.size(), c.Gaps.size());
    for (std::size_t i = 0; i < c.Gaps.size(); ++i)
        EXPECT_NEAR(figures.GapsMs[i], c.Gaps[i], 40);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Meter,
    ::testing::Values(
        Case{"TwoTracksAndAShortGap", {{500, TrackMs}, {0, 100}, {800, TrackMs}}, 0, 0, 0, {100}},
        Case{"TwoTracksWithoutAGap", {{500, TrackMs}, {800, TrackMs}}, 0, 0, 0, {0}},
        Case{"ADropOutInsideATrack", {{500, 1000}, {0, 200}, {500, 1000}}, 0, 0, 0.2, {}},
        Case{"TheOnlyTrackAgainAfterItsEnd", {{500, TrackMs}, {0, 60}, {500, 1000}}, 0, 0, 0, {60}},
        Case{"ARestartWithinItsStretch", {{500, 1000}, {0, 2000}, {800, 1000}}, 900, 3100, 0, {}},
        Case{"MusicThatComesBackLate", {{500, 1000}, {0, 5000}, {800, 1000}}, 900, 3000, 3.0, {}},
        Case{"SilenceAtTheStartIsNoDropOut", {{0, 500}, {500, 1000}}, 0, 600, 0, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
