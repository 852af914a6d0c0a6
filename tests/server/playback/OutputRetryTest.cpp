/*
 * Drives OutputRetry with made-up time points, so pauses of half a minute are checked without
 * sleeping. Failed starts or lengthens a wait, Due says when it is over, Tried ends it, and
 * Restored closes the loss once the try has lasted for Proof.
 */
#include "OutputRetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using Clock = OutputRetry::Clock;

TEST(OutputRetry, ThePauseGrowsToHalfAMinuteAndTheLossIsToldOnce) {
    OutputRetry retry;
    auto now = Clock::time_point{} + 1h;
    std::vector<long> pauses;
    std::vector<bool> begins;
    for (int i = 0; i < 8; ++i) {
        begins.push_back(retry.Failed(now));
        EXPECT_TRUE(retry.Waiting());
        // Due exactly when the pause is over.
        long pause = 0;
        // Finds the pause in steps of 250 ms: the first pause needs four steps to reach 1000.
        while (!retry.Due(now + std::chrono::milliseconds(pause)))
            pause += 250;
        pauses.push_back(pause);
        now += std::chrono::milliseconds(pause);
        // Restored is not called here, so the next failure belongs to the same loss: its pause
        // doubles, 16 s going to 30 s instead of 32, and Failed returns false.
        retry.Tried(now);
        EXPECT_FALSE(retry.Waiting());
    }
    EXPECT_EQ(pauses, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    EXPECT_EQ(begins, (std::vector<bool>{true, false, false, false, false, false, false, false}));
}

TEST(OutputRetry, ATryEndsTheLossOnlyOnceItHasPlayedAWhile) {
    OutputRetry retry;
    const auto start = Clock::time_point{} + 1h;
    EXPECT_FALSE(retry.Restored(start)) << "nothing was lost";
    retry.Failed(start);
    retry.Failed(start); // the pause is 2 s now
    retry.Tried(start + 2s);
    EXPECT_FALSE(retry.Restored(start + 2s + OutputRetry::Proof - 1ms));
    EXPECT_TRUE(retry.Restored(start + 2s + OutputRetry::Proof));
    EXPECT_FALSE(retry.Restored(start + 10s)) << "told once";
    // A new loss starts from the first pause again.
    EXPECT_TRUE(retry.Failed(start + 20s));
    EXPECT_FALSE(retry.Due(start + 20s + OutputRetry::FirstPause - 1ms));
    EXPECT_TRUE(retry.Due(start + 20s + OutputRetry::FirstPause));
}
