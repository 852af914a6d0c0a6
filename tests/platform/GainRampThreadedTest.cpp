/*
 * Runs a gain ramp in real time and records each gain it hands to its callback. The callback and
 * the polling test share the record, so both take its lock, and the tests wait for a value to
 * arrive before they judge a copy of the whole sequence.
 */
#include "GainRamp.h"

#include "LineClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The steps a ramp hands on, as they come.
struct Steps {
    std::vector<double> Values;
    std::mutex Lock;

    std::vector<double> Copy() {
        std::lock_guard guard(Lock);
        return Values;
    }
};

} // namespace

TEST(GainRamp, MovesInSmallStepsToItsTargetAndBack) {
    Steps steps;
    // The record is declared before the ramp, so it is destroyed after it and outlives the
    // callback that refers to it.
    Platform::GainRamp ramp([&](double gain) {
        std::lock_guard guard(steps.Lock);
        steps.Values.push_back(gain);
    });
    ramp.MoveTo(0.25, 1000ms);
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        const auto v = steps.Copy();
        return !v.empty() && v.back() == 0.25;
    }));
    auto down = steps.Copy();
    EXPECT_GE(down.size(), 5u) << "not a ramp";
    // Read from the back, a falling sequence is a rising one; equal neighbours pass.
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    // No step larger than a quarter of the way in decibels (12 dB in all).
    for (std::size_t i = 1; i < down.size(); ++i)
        EXPECT_GE(down[i] / down[i - 1], 0.5);

    ramp.MoveTo(1.0, 0ms);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return steps.Copy().back() == 1.0; }));
}

TEST(GainRamp, AMoveThatReplacesAnotherStartsWhereItStands) {
    Steps steps;
    Platform::GainRamp ramp([&](double gain) {
        std::lock_guard guard(steps.Lock);
        steps.Values.push_back(gain);
    });
    ramp.MoveTo(0.01, 2000ms);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return steps.Copy().size() >= 3; }));
    ramp.MoveTo(1.0, 200ms);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return steps.Copy().back() == 1.0; }));
    const auto all = steps.Copy();
    // The first move aims at 0.01, so a lowest value above that shows it was given up on the way.
    EXPECT_GT(*std::min_element(all.begin(), all.end()), 0.01) << "the first move went on";
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i] / all[i - 1], 0.5) << "a jump at step " << i;
}
