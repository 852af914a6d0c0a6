#include "CyclePace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A turn that comes at once comes without the cycle's watch, which is due only a cycle after the
// last one (here: the pace's creation).

TEST(CyclePace, ACommandIsTakenAtOnceWhenNoneWasTakenForACycle) {
    CyclePace pace;
    pace.CommandArrived();
    const auto turn = pace.Next(false);
    EXPECT_TRUE(turn.Take);
    EXPECT_FALSE(turn.Watch);
}

TEST(CyclePace, AStreamEndIsWatchedAtOnceAndTakesNothing) {
    CyclePace pace;
    pace.StreamEnded();
    const auto turn = pace.Next(false);
    EXPECT_TRUE(turn.Watch);
    EXPECT_FALSE(turn.Take);
}

TEST(CyclePace, CommandsAfterATakeWaitForTheRestOfTheCycle) {
    CyclePace pace;
    ASSERT_TRUE(pace.Next(true).Take);
    pace.Took();
    const auto took = Clock::now();
    // A burst: the next take comes a cycle after the last one, not before.
    for (int i = 0; i < 3; ++i) {
        pace.CommandArrived();
        CyclePace::Turn turn;
        while (!(turn = pace.Next(true)).Take) {
        }
        EXPECT_GE(Clock::now() - took, (i + 1) * CyclePace::Cycle);
        pace.Took();
    }
}

TEST(CyclePace, WithoutNoticesTheTrackIsWatchedEveryCycle) {
    CyclePace pace;
    const auto start = Clock::now();
    const auto turn = pace.Next(false);
    EXPECT_TRUE(turn.Watch);
    EXPECT_FALSE(turn.Take);
    EXPECT_GE(Clock::now() - start, CyclePace::Cycle - 1ms); // the pace was made just before
}

TEST(CyclePace, ANoticeFromAnotherThreadEndsTheWait) {
    const auto created = Clock::now();
    CyclePace pace;
    ASSERT_TRUE(pace.Next(true).Take);
    pace.Took();
    // Waiting for the cycle's watch; the end of a stream comes first.
    std::thread notifier([&] {
        std::this_thread::sleep_for(20ms);
        pace.StreamEnded();
    });
    const auto turn = pace.Next(false);
    notifier.join();
    EXPECT_TRUE(turn.Watch);
    EXPECT_FALSE(turn.Take);
    EXPECT_LT(Clock::now() - created, CyclePace::Cycle) << "woken by the cycle, not the notice";
}

TEST(CyclePace, StopEndsEveryWaitWithAFullTurn) {
    CyclePace pace;
    std::thread stopper([&] { pace.Stop(); });
    const auto turn = pace.Next(false);
    stopper.join();
    EXPECT_TRUE(turn.Watch);
    EXPECT_TRUE(turn.Take);
    EXPECT_TRUE(pace.Next(false).Take); // and every turn after it
}
