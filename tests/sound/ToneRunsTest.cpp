// The recording's tone finder on made-up samples: a track that starts inside a window is still
// heard as its tone.
#include "ToneRuns.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

using namespace TestSupport;

TEST(ToneRuns, AToneThatStartsInsideAWindowIsHeardAsItself) {
    constexpr int Rate = 8000;
    for (int silent = 160; silent < 320; silent += 4) {
        SCOPED_TRACE(std::to_string(silent) + " silent samples first");
        std::vector<std::int16_t> samples(silent, 0);
        for (int i = 0; i < 3 * Rate; ++i)
            samples.push_back(
                static_cast<std::int16_t>(5000 * std::sin(2 * std::numbers::pi * 400 * i / Rate)));
        const auto heard = HeardTones(FindToneRuns(samples, Rate), {400});
        ASSERT_EQ(heard.size(), 1u) << Describe(FindToneRuns(samples, Rate));
        EXPECT_GE(heard[0].Length(), 2900);
    }
}

// The listener's silences: a run of samples with |x| <= 200 longer than 50 samples, counted only
// between the first and the last sound of the stretch looked at.
TEST(ToneRuns, SilencesAreQuietRunsOfMoreThanFiftySamplesBetweenSounds) {
    constexpr int Rate = 44100;
    struct Case {
        const char* Name;
        int QuietValue;
        int QuietSamples;
        std::vector<double> Expected;
    };
    const std::vector<Case> cases{
        {"a run of 51 zeros", 0, 51, {51 * 1000.0 / Rate}},
        {"a run of 50 zeros is a wave passing zero", 0, 50, {}},
        {"200 is quiet", 200, 441, {10.0}},
        {"-200 is quiet", -200, 441, {10.0}},
        {"201 is sound", 201, 441, {}},
    };
    for (const auto& [name, quietValue, quietSamples, expected] : cases) {
        SCOPED_TRACE(name);
        // Quiet before the first sound and after the last one does not count.
        std::vector<std::int16_t> samples(1000, 0);
        samples.insert(samples.end(), 500, 3000);
        samples.insert(samples.end(), static_cast<std::size_t>(quietSamples),
                       static_cast<std::int16_t>(quietValue));
        samples.insert(samples.end(), 500, -3000);
        samples.insert(samples.end(), 1000, 0);
        const auto found = Silences(samples, Rate, 0, 1000);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i], expected[i], 1e-9);
    }
}

// The windows where a tone stands at half its peak or above, on levels made of steady stretches.
TEST(ToneRuns, TheHalfPeakSpanRunsFromTheFirstLoudWindowToTheEndOfItsRunAndToTheLast) {
    struct Stretch {
        double Level;
        int Windows;
    };
    struct Case {
        const char* Name;
        std::vector<Stretch> Levels;
        double Peak;
        std::array<std::size_t, 3> FirstEndLastEnd;
    };
    const std::vector<Case> cases{
        {"one rise and fall", {{0, 3}, {40, 2}, {100, 5}, {20, 3}}, 100, {5, 10, 10}},
        {"half is loud, under it not", {{0, 2}, {50, 3}, {100, 1}, {49.9, 2}}, 100, {2, 6, 6}},
        {"a dip ends the run only", {{0, 2}, {100, 4}, {30, 2}, {90, 3}, {0, 2}}, 100, {2, 6, 11}},
        {"loud from the first window to the last", {{80, 3}, {100, 2}}, 100, {0, 5, 5}},
        {"a first run quieter than the peak", {{60, 2}, {0, 1}, {100, 3}, {10, 2}}, 100, {0, 2, 6}},
        {"nothing", {}, 0, {0, 0, 0}},
    };
    for (const auto& [name, stretches, peak, expected] : cases) {
        SCOPED_TRACE(name);
        std::vector<double> levels;
        for (const auto& stretch : stretches)
            levels.insert(levels.end(), static_cast<std::size_t>(stretch.Windows), stretch.Level);
        const auto span = AboveHalfPeak(levels);
        EXPECT_EQ(span.Peak, peak);
        EXPECT_EQ((std::array{span.First, span.End, span.LastEnd}), expected);
    }
}

// A tone's level window by window: its amplitude where it sounds, next to nothing for another
// tone or for silence, at either of the recording rates used.
TEST(ToneRuns, ToneLevelsGiveEachWindowsAmplitudeOfOneTone) {
    for (const int rate : {8000, 44100}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        // 1 s of 400 Hz at an amplitude of 8000, then 0.5 s of silence.
        std::vector<std::int16_t> samples;
        for (int i = 0; i < rate; ++i)
            samples.push_back(
                static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 400 * i / rate)));
        samples.resize(samples.size() + rate / 2, 0);
        const auto tone = ToneLevels(samples, rate, 400);
        const auto other = ToneLevels(samples, rate, 700);
        ASSERT_EQ(tone.size(), 30u);
        for (std::size_t i = 0; i < 20; ++i) {
            EXPECT_NEAR(tone[i], 8000, 80) << i;
            EXPECT_LT(other[i], 80) << i;
        }
        for (std::size_t i = 20; i < 30; ++i)
            EXPECT_EQ(tone[i], 0) << i;
    }
}
