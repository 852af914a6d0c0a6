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
