#include "FadeClock.h"

#include "LineClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What a clock hands on, as it comes: each share with its stream, and the streams that fell
// silent.
struct Handed {
    std::vector<std::pair<Platform::DeviceId, double>> Shares;
    std::vector<Platform::DeviceId> Faded;
    std::mutex Lock;

    template <typename Read> auto With(Read read) {
        std::lock_guard guard(Lock);
        return read(*this);
    }
};

Platform::FadeClock MakeClock(Handed& handed) {
    return Platform::FadeClock(
        [&](Platform::DeviceId id, double share) {
            handed.With([&](Handed& h) {
                h.Shares.emplace_back(id, share);
                return 0;
            });
        },
        [&](Platform::DeviceId id) {
            handed.With([&](Handed& h) {
                h.Faded.push_back(id);
                return 0;
            });
        });
}

} // namespace

// Started together over the same time, a rise and a fall are stepped together: in every step
// the two shares keep the power of one (sine and cosine of the same part), the rise ends at
// full and the fall at silence, which is then reported once.
TEST(FadeClock, ARiseAndAFallTogetherKeepThePowerOfOne) {
    Handed handed;
    auto clock = MakeClock(handed);
    clock.Start(7, false, 300ms);
    clock.Start(8, true, 300ms);
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return handed.With([](Handed& h) { return !h.Faded.empty(); }); }));
    const auto shares = handed.With([](Handed& h) { return h.Shares; });
    // One step hands on the fall, then the rise (in the order they began).
    std::size_t steps = 0;
    double lastFall = 1.0;
    double lastRise = 0.0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const auto [id, share] = shares[i];
        if (id == 7) {
            EXPECT_LE(share, lastFall);
            lastFall = share;
        } else {
            EXPECT_GE(share, lastRise);
            lastRise = share;
        }
        if (id == 7 && i + 1 < shares.size() && shares[i + 1].first == 8) {
            ++steps;
            // Within 1 % (0.04 dB): the two began at two calls, a moment apart on a slow
            // machine, where a linear crossing would lose half the power half-way.
            EXPECT_NEAR(share * share + shares[i + 1].second * shares[i + 1].second, 1.0, 1e-2);
        }
    }
    EXPECT_GE(steps, 10u) << "not stepped";
    EXPECT_EQ(lastFall, 0.0);
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return handed.With([](Handed& h) { return h.Shares.back().second == 1.0; }); }));
    EXPECT_EQ(handed.With([](Handed& h) { return h.Faded; }), std::vector<Platform::DeviceId>{7});
}

// A fade that replaces another turns from where that one stands.
TEST(FadeClock, AFadeThatReplacesAnotherStartsWhereItStands) {
    Handed handed;
    auto clock = MakeClock(handed);
    clock.Start(1, true, 2000ms);
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return handed.With([](Handed& h) { return h.Shares.size() >= 5; }); }));
    clock.Start(1, false, 100ms);
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return handed.With([](Handed& h) { return !h.Faded.empty(); }); }));
    const auto shares = handed.With([](Handed& h) { return h.Shares; });
    const auto top = std::max_element(shares.begin(), shares.end(),
                                      [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_LT(top->second, 0.9) << "the rise was not cut short";
    // No jump at the turn: the first step down is near the highest share.
    ASSERT_NE(top + 1, shares.end());
    EXPECT_GT((top + 1)->second, top->second * 0.5);
    EXPECT_EQ(shares.back().second, 0.0);
}

// After Clear, nothing more is handed on.
TEST(FadeClock, ClearEndsEveryFadeAtOnce) {
    Handed handed;
    auto clock = MakeClock(handed);
    clock.Start(1, true, 5000ms);
    clock.Start(2, false, 5000ms);
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return handed.With([](Handed& h) { return h.Shares.size() >= 4; }); }));
    clock.Clear();
    const auto count = handed.With([](Handed& h) { return h.Shares.size(); });
    std::this_thread::sleep_for(100ms); // ten steps' time: none may come
    EXPECT_EQ(handed.With([](Handed& h) { return h.Shares.size(); }), count);
    EXPECT_TRUE(handed.With([](Handed& h) { return h.Faded.empty(); }));
}
