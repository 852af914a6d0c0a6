// The recording's tone finder on made-up samples: a track that starts inside a window is still
// heard as its tone.
#include "ToneRuns.h"

#include <gtest/gtest.h>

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
