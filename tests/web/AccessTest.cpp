// Who gets in: the PIN, its slow and limited wrong answers, the session cookie, the WebSocket's
// origin, and nothing served but the page.
#include "CtlFixture.h"
#include "LineClient.h"
#include "WebFixture.h"

#include <gtest/gtest.h>

using namespace WebTest;

namespace {

// Each test gets its own service and web process, so sessions and counted wrong PINs do not carry
// over from one test to the next.
class Access : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::WaitForPort(Web.Port, 30s)) << Web.Process->Err();
    }

    // Must be declared before Web, whose initialiser reads Shop.Port; on the way out Web is then
    // destroyed first.
    CtlTest::Shop Shop;
    Remote Web{Shop.Port, "pin=2468\r\n"};
};

} // namespace

TEST_F(Access, WithoutASessionNoWebSocketOpens) {
    EXPECT_EQ(Get(Web.Url("/session")).Status, 401);
    Page page(Web, {});
    EXPECT_TRUE(page.WaitGone());
    EXPECT_FALSE(page.Open());
    // The cookie has the right name but a made-up value, so having a cookie at all is not enough.
    Page forged(Web, "sonvex_session=" + QByteArray(64, 'a'));
    EXPECT_TRUE(forged.WaitGone());
    EXPECT_TRUE(forged.Lines.empty());
}

TEST_F(Access, TheRightPinGivesAStrictHttpOnlySession) {
    const Answer answer = Post(Web.Url("/login"), "pin=2468", Web.Origin().toUtf8());
    ASSERT_EQ(answer.Status, 204);
    EXPECT_TRUE(answer.SetCookie.startsWith("sonvex_session=")) << answer.SetCookie.constData();
    EXPECT_TRUE(answer.SetCookie.contains("; HttpOnly")) << answer.SetCookie.constData();
    EXPECT_TRUE(answer.SetCookie.contains("; SameSite=Strict")) << answer.SetCookie.constData();
    // 2592000 seconds are 30 days of 86400 seconds.
    EXPECT_TRUE(answer.SetCookie.contains("; Max-Age=2592000")) << answer.SetCookie.constData();
    // Keeps only the name=value part before the first attribute, which is what a browser sends
    // back.
    const QByteArray cookie = answer.SetCookie.left(answer.SetCookie.indexOf(';'));
    EXPECT_EQ(Get(Web.Url("/session"), cookie).Status, 204);
    Page page(Web, cookie);
    EXPECT_TRUE(page.WaitOpen());
    EXPECT_TRUE(page.WaitForLine("fcu Demo"));
    // The PIN is nowhere in the log.
    EXPECT_EQ(Web.Process->Err().find("2468"), std::string::npos) << Web.Process->Err();
}

TEST_F(Access, AWebSocketFromAnotherOriginIsRefused) {
    const QByteArray cookie = SignIn(Web, "2468");
    ASSERT_FALSE(cookie.isEmpty());
    // Another host, the right host with another port, and the "null" that browsers send for an
    // opaque origin. The cookie is valid, so the origin alone causes the refusal.
    for (const QString& origin : {QStringLiteral("http://shop.example"),
                                  QStringLiteral("http://127.0.0.1:1"), QStringLiteral("null")}) {
        Page page(Web, cookie, origin);
        EXPECT_TRUE(page.WaitGone()) << origin.toStdString();
        EXPECT_TRUE(page.Lines.empty());
    }
    // A sign-in posted from another origin is refused even with the right PIN.
    EXPECT_EQ(Post(Web.Url("/login"), "pin=2468", "http://shop.example").Status, 403);
}

TEST_F(Access, WrongPinsAreAnsweredSlowlyAndLimitedPerAddress) {
    // Five wrong answers use up the allowance, and the sixth attempt below gets 429 instead of
    // 403. At 1400 ms or more each, the loop takes at least 7 seconds.
    for (std::size_t i = 0; i < 5; ++i) {
        const Answer wrong = Post(Web.Url("/login"), "pin=1357", Web.Origin().toUtf8());
        EXPECT_EQ(wrong.Status, 403);
        EXPECT_GE(wrong.Took, 1400ms);
        EXPECT_TRUE(wrong.SetCookie.isEmpty());
    }
    // Locked out: the right PIN does not help now.
    EXPECT_EQ(Post(Web.Url("/login"), "pin=2468", Web.Origin().toUtf8()).Status, 429);
    // The log names the address that failed but not the PIN that was tried.
    EXPECT_NE(Web.Process->Err().find("неверный PIN с адреса 127.0.0.1"), std::string::npos);
    EXPECT_EQ(Web.Process->Err().find("1357"), std::string::npos);
}

TEST_F(Access, NothingButThePageIsServed) {
    // No cookie is passed here: the page and its script and style load before signing in.
    const Answer page = Get(Web.Url("/"));
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Body.contains("KORVAN Player"));
    EXPECT_EQ(Get(Web.Url("/app.js")).Status, 200);
    EXPECT_EQ(Get(Web.Url("/app.css")).Status, 200);
    // The list mixes settings files, parent paths plain and percent-encoded, and near misses of
    // real paths. /login and /ws answer 404 as well when fetched with a plain GET.
    for (const char* path : {"/web.ini", "/../web.ini", "/%2e%2e/web.ini", "/index.html", "/login",
                             "/ws", "/etc/passwd", "/app.js/"})
        EXPECT_EQ(Get(Web.Url(QString::fromLatin1(path))).Status, 404) << path;
}

TEST(AccessSettings, NoPinAndNotOpenRefusesToStartAndSaysWhy) {
    // No setting at all, an empty PIN, one of two characters, and an explicit open=0 without a
    // PIN.
    for (const char* settings : {"", "pin=\r\n", "pin=12\r\n", "open=0\r\n"}) {
        // No service is started for this test, so a free port number is enough.
        Remote web(TestSupport::FreePort(), std::string(settings));
        EXPECT_EQ(web.Process->Wait(30s), 1) << settings;
        EXPECT_NE(web.Process->Err().find("PIN"), std::string::npos) << web.Process->Err();
    }
}

TEST(AccessSettings, OpenNeedsNoPin) {
    CtlTest::Shop shop;
    Remote web(shop.Port, "open=1\r\n");
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    // The page brings no cookie and still opens, which in the Access tests is refused.
    Page page(web, {});
    EXPECT_TRUE(page.WaitOpen());
    EXPECT_TRUE(page.WaitForLine("fcu Demo"));
}

TEST(AccessSettings, APinIsReadAsABrowserFormSendsIt) {
    CtlTest::Shop shop;
    Remote web(shop.Port, "pin=12 3+4\r\n");
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    // URLSearchParams writes the blank as "+" and the plus sign as "%2B".
    EXPECT_EQ(Post(web.Url("/login"), "pin=12+3%2B4", web.Origin().toUtf8()).Status, 204);
    // Here both plus signs decode to blanks, giving "12 3 4", which differs from the PIN "12 3+4".
    EXPECT_EQ(Post(web.Url("/login"), "pin=12+3+4", web.Origin().toUtf8()).Status, 403);
}

// The README's web.ini takes a comment after a value, as written there.
TEST(AccessSettings, AValueMayBeFollowedByAComment) {
    CtlTest::Shop shop;
    Remote web(shop.Port, "pin=482913          ; at least 4 characters\r\n"
                          ";open=1             ; no PIN at all\r\n");
    ASSERT_TRUE(TestSupport::WaitForPort(web.Port, 30s)) << web.Process->Err();
    // The PIN is posted without the blanks and the comment, so 204 shows that both were cut from
    // the value.
    EXPECT_EQ(Post(web.Url("/login"), "pin=482913", web.Origin().toUtf8()).Status, 204);
}
