// The PIN check, its lock-outs per address and from everywhere, the sessions and devices and
// their file, on a clock of the test's own.
#include "Access.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <set>
#include <sys/stat.h>

using Verdict = TAccess::Verdict;
using namespace std::chrono_literals;

namespace {

const TAccess::Clock::time_point Start = TAccess::Clock::now();

} // namespace

TEST(Sessions, WrongPinsLockOneAddressForTheWindowOnly) {
    TAccess access("2468", false);
    for (std::size_t i = 0; i < TAccess::MaxFailures; ++i)
        EXPECT_EQ(access.TryPin("10.0.0.5", "1111", {}, Start + i * 20s), Verdict::Wrong);
    EXPECT_EQ(access.TryPin("10.0.0.5", "2468", {}, Start + 100s), Verdict::Locked);
    EXPECT_EQ(access.TryPin("10.0.0.6", "2468", {}, Start + 100s), Verdict::Granted);
    // Once the first wrong PIN is older than the window, one more try is allowed.
    EXPECT_EQ(access.TryPin("10.0.0.5", "2468", {}, Start + TAccess::FailureWindow + 1s),
              Verdict::Granted);
    // A right PIN forgets the address's wrong ones.
    for (std::size_t i = 0; i < TAccess::MaxFailures; ++i)
        EXPECT_EQ(access.TryPin("10.0.0.5", "1111", {}, Start + 11min + i * 20s), Verdict::Wrong);
    EXPECT_EQ(access.TryPin("10.0.0.5", "2468", {}, Start + 13min), Verdict::Locked);
}

TEST(Sessions, WrongPinsFromManyAddressesStopNewDevicesButNotKnownOnes) {
    TAccess access("2468", false);
    const QByteArray device = access.NewDevice(Start);
    // One wrong PIN each from many addresses, as a guesser with many addresses would try.
    for (std::size_t i = 0; i < TAccess::MaxFailuresPerMinute; ++i)
        EXPECT_EQ(access.TryPin(QStringLiteral("10.1.0.%1").arg(i), "1111", {}, Start + 1s),
                  Verdict::Wrong);
    // Not checked at all now: neither a guess nor the right PIN from a new device.
    EXPECT_EQ(access.TryPin("10.2.0.1", "1111", {}, Start + 2s), Verdict::Busy);
    EXPECT_EQ(access.TryPin("10.2.0.2", "2468", {}, Start + 2s), Verdict::Busy);
    EXPECT_EQ(access.TryPin("10.2.0.3", "2468", "0123", Start + 2s), Verdict::Busy);
    EXPECT_EQ(access.BusyUntil(), Start + 1s + TAccess::GlobalWindow);
    // A phone that signed in before gets in with the right PIN, and is checked for a wrong one.
    EXPECT_EQ(access.TryPin("10.3.0.1", "2468", device, Start + 3s), Verdict::Granted);
    EXPECT_EQ(access.TryPin("10.3.0.1", "1357", device, Start + 4s), Verdict::Wrong);
    // Once the minute has passed, everyone is checked again.
    EXPECT_EQ(access.TryPin("10.2.0.2", "2468", {}, Start + 5s + TAccess::GlobalWindow),
              Verdict::Granted);
}

TEST(Sessions, APinIsComparedWhole) {
    TAccess access("2468", false);
    for (const char* wrong : {"", "246", "24680", "2468 ", " 2468"})
        EXPECT_EQ(access.TryPin(wrong, wrong, {}, Start), Verdict::Wrong) << wrong;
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

TEST(Sessions, SessionsOutliveTheProcessAsHashesOnlyReadableByTheOwner) {
    TestSupport::TempDir state;
    const QString directory = QString::fromStdString(state.Path());
    QByteArray token;
    {
        TAccess access("2468", false, directory);
        token = access.NewSession(TAccess::Clock::now());
    }
    const QString file = directory + "/sessions";
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    EXPECT_FALSE(text.contains(token)) << text.constData();
    EXPECT_TRUE(text.contains(TokenHash(token).toHex())) << text.constData();
    struct stat status {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    TAccess restarted("2468", false, directory);
    EXPECT_TRUE(restarted.ValidSession(token, TAccess::Clock::now()));
    EXPECT_FALSE(restarted.ValidSession(token, TAccess::Clock::now() + TAccess::SessionLifetime));
    EXPECT_FALSE(restarted.ValidSession(TokenHash(token).toHex(), TAccess::Clock::now()));
}

TEST(Sessions, CookieValueFindsItsOwnName) {
    EXPECT_EQ(CookieValue("a=1; sonvex_session=abc; b=2", SessionCookie), "abc");
    EXPECT_EQ(CookieValue("xsonvex_session=abc", SessionCookie), "");
    EXPECT_EQ(CookieValue("", SessionCookie), "");
}
