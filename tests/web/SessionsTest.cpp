// The PIN check, its lock-out per address, and the sessions, on a clock of the test's own.
#include "Access.h"

#include <gtest/gtest.h>

#include <set>

using Verdict = TAccess::Verdict;
using namespace std::chrono_literals;

namespace {

const TAccess::Clock::time_point Start{};

} // namespace

TEST(Sessions, WrongPinsLockOneAddressForTheWindowOnly) {
    TAccess access("2468", false);
    for (std::size_t i = 0; i < TAccess::MaxFailures; ++i)
        EXPECT_EQ(access.TryPin("10.0.0.5", "1111", Start + i * 1s), Verdict::Wrong);
    EXPECT_EQ(access.TryPin("10.0.0.5", "2468", Start + 10s), Verdict::Locked);
    EXPECT_EQ(access.TryPin("10.0.0.6", "2468", Start + 10s), Verdict::Granted);
    // Once the first wrong PIN is older than the window, one more try is allowed.
    EXPECT_EQ(access.TryPin("10.0.0.5", "2468", Start + TAccess::FailureWindow + 1s),
              Verdict::Granted);
    // A right PIN forgets the address's wrong ones.
    for (std::size_t i = 0; i + 1 < TAccess::MaxFailures; ++i)
        EXPECT_EQ(access.TryPin("10.0.0.5", "1111", Start + 11min), Verdict::Wrong);
    EXPECT_EQ(access.TryPin("10.0.0.5", "1111", Start + 11min), Verdict::Wrong);
    EXPECT_EQ(access.TryPin("10.0.0.5", "2468", Start + 11min), Verdict::Locked);
}

TEST(Sessions, APinIsComparedWhole) {
    TAccess access("2468", false);
    for (const char* wrong : {"", "246", "24680", "2468 ", " 2468"})
        EXPECT_EQ(access.TryPin(wrong, wrong, Start), Verdict::Wrong) << wrong;
}

TEST(Sessions, TokensAreRandomKeptForTheirLifetimeAndTheOldestGoFirst) {
    TAccess access("2468", false);
    const QByteArray first = access.NewSession(Start);
    EXPECT_EQ(first.size(), 64);
    EXPECT_TRUE(access.ValidSession(first, Start + 1h));
    EXPECT_FALSE(access.ValidSession(first, Start + TAccess::SessionLifetime));
    EXPECT_FALSE(access.ValidSession("", Start));
    EXPECT_FALSE(access.ValidSession(QByteArray(64, '0'), Start));

    std::set<QByteArray> tokens{first};
    QByteArray last;
    for (std::size_t i = 0; i < TAccess::MaxSessions; ++i) {
        last = access.NewSession(Start);
        tokens.insert(last);
    }
    EXPECT_EQ(tokens.size(), TAccess::MaxSessions + 1);
    EXPECT_FALSE(access.ValidSession(first, Start));
    EXPECT_TRUE(access.ValidSession(last, Start));
}

TEST(Sessions, CookieValueFindsItsOwnName) {
    EXPECT_EQ(CookieValue("a=1; sonvex_session=abc; b=2", SessionCookie), "abc");
    EXPECT_EQ(CookieValue("xsonvex_session=abc", SessionCookie), "");
    EXPECT_EQ(CookieValue("", SessionCookie), "");
}
