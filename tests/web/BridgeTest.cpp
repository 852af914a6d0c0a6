// The bridge between the real service and pages on WebSockets: state, lines, actions,
// refusals and a service that goes away.
#include "CtlFixture.h"
#include "LineClient.h"
#include "Wav.h"
#include "WebFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <unistd.h>

using namespace WebTest;

namespace {

// Each test gets its own service and its own web remote, because gtest builds a new fixture object
// for every TEST_F. Tests act as pages through Web, or as a plain line client on Shop.Port, and
// then compare what the pages saw with what the service logged.
class Bridge : public ::testing::Test {
protected:
    // Signing in needs a remote that already accepts connections, so the port is awaited first. A
    // fatal failure here keeps the test body from running without a cookie.
    void SetUp() override {
        ASSERT_TRUE(TestSupport::WaitForPort(Web.Port, 30s)) << Web.Process->Err();
        Cookie = SignIn(Web, "2468");
        ASSERT_FALSE(Cookie.isEmpty());
    }

    // Waits until the service has logged exactly these commands, in this order.
    ::testing::AssertionResult ServiceReceived(const std::vector<std::string>& expected) {
        // The whole log is compared, so an extra or repeated command fails as surely as a missing
        // one. Callers must therefore list everything sent since the fixture started, not just
        // their latest command.
        if (Pump([&] { return Shop.CommandsReceived() == expected; }, 10s))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the service received:";
        for (const auto& line : Shop.CommandsReceived())
            failure << " [" << line << "]";
        return failure;
    }

    // Shop must be declared before Web: members are initialised in this order, and Web's
    // initialiser reads Shop.Port. Destruction runs the other way, so the remote goes before the
    // service it talks to.
    CtlTest::Shop Shop;
    // The pin given here has to match the one SetUp signs in with.
    Remote Web{Shop.Port, "pin=2468\r\n"};
    QByteArray Cookie;
};

// Hours and minutes are passed as text, so a test can leave out the leading zero as a person
// typing would. Day 1 with "8", "30", "12", "00" and "Jazz" is expected to reach the service as
// "sha 108301200Jazz": the day digit, two four-digit times, then the folder.
QJsonObject Shedule(int day, const char* fromHour, const char* fromMinute, const char* toHour,
                    const char* toMinute, const char* folder) {
    return {{"cmd", "sha"},         {"day", day},
            {"fromHour", fromHour}, {"fromMinute", fromMinute},
            {"toHour", toHour},     {"toMinute", toMinute},
            {"folder", folder}};
}

} // namespace

TEST_F(Bridge, APageGetsTheWholeStateThenEveryLineOfTheService) {
    Page page(Web, Cookie);
    ASSERT_TRUE(page.WaitOpen());
    // A machine without zones: the link comes first, no zone list at all.
    ASSERT_TRUE(Pump([&] { return !page.Messages.empty(); }));
    // The first message is looked at before any other wait, since its place in the sequence is
    // what matters here.
    EXPECT_EQ(page.Messages.front().value("t").toString(), "link");
    ASSERT_TRUE(page.WaitFor("link"));
    EXPECT_TRUE(page.Last.value("up").toBool());
    for (const char* line :
         {"vol 30000", "fcl ", "fad Demo", "fad Jazz", "fcu Demo", "tra 01 First.wav", "trs ply"})
        EXPECT_TRUE(page.WaitForLine(line)) << line;

    // Another client's change reaches the page.
    TestSupport::LineClient other(Shop.Port);
    // This goes straight to the service, not through the bridge, so the page can only learn of the
    // new track from the line the service sends out.
    other.Send("trn ");
    EXPECT_TRUE(page.WaitForLine("tra 02 Second.wav"));

    // A page opened later is told the state as it is now.
    Page late(Web, Cookie);
    // The track changed before this page opened, so "tra 02" has to come from the state told at
    // opening, not from the line as it was passed on to the first page.
    ASSERT_TRUE(late.WaitOpen());
    EXPECT_TRUE(late.WaitForLine("tra 02 Second.wav"));
    EXPECT_TRUE(late.WaitForLine("fad Jazz"));
}

TEST_F(Bridge, PageActionsBecomeTheDesktopClientsLines) {
    Page page(Web, Cookie);
    Page watcher(Web, Cookie);
    ASSERT_TRUE(page.WaitOpen());
    ASSERT_TRUE(watcher.WaitOpen());
    // The folder list must have arrived before the cases run: a page may only choose a folder that
    // is in the list.
    ASSERT_TRUE(page.WaitForLine("fad Jazz"));

    // Sent is the line expected in the service's log and Echo the line the pages get back. They
    // differ where the service answers with a result: "trn " is echoed as the new track, and "frf
    // " as a list that starts with "fcl ".
    struct Case {
        QJsonObject Action;
        std::string Sent;
        std::string Echo;
    };
    // The order matters, because the cases share one service. "trp" returns to the track "trn"
    // left, "shd 0" deletes the entry the "sha" before it added, and "vsd" deletes the Saturday
    // step set two cases earlier. Days count from 0 for Sunday to 6 for Saturday, and -1 gives a
    // step with no day prefix: "vsa 2359=65535".
    const std::vector<Case> cases{
        {{{"cmd", "trn"}}, "trn ", "tra 02 Second.wav"},
        {{{"cmd", "trp"}}, "trp ", "tra 01 First.wav"},
        {{{"cmd", "trs"}, {"state", "pau"}}, "trs pau", "trs pau"},
        {{{"cmd", "trs"}, {"state", "ply"}}, "trs ply", "trs ply"},
        {{{"cmd", "vol"}, {"value", 12345}}, "vol 12345", "vol 12345"},
        {{{"cmd", "shu"}, {"on", true}}, "shu 1", "shu 1"},
        {{{"cmd", "shu"}, {"on", false}}, "shu 0", "shu 0"},
        {{{"cmd", "cfd"}, {"seconds", "2.50"}}, "cfd 2.5", "cfd 2.5"},
        {{{"cmd", "cfd"}, {"seconds", "0"}}, "cfd 0", "cfd 0"},
        {{{"cmd", "frf"}}, "frf ", "fcl "},
        {{{"cmd", "fcu"}, {"folder", "Jazz"}}, "fcu Jazz", "fcu Jazz"},
        {Shedule(1, "8", "30", "12", "00", "Jazz"), "sha 108301200Jazz", "sha 108301200Jazz"},
        {{{"cmd", "shd"}, {"index", 0}, {"entry", "108301200Jazz"}}, "shd 0", "shd 0"},
        {{{"cmd", "hrs"}, {"day", 1}, {"hours", "0900-2000"}},
         "hrs mon=0900-2000",
         "hrs mon=0900-2000"},
        {{{"cmd", "hrs"}, {"day", 0}, {"hours", "closed"}}, "hrs sun=closed", "hrs sun=closed"},
        {{{"cmd", "hrs"}, {"day", 0}, {"hours", ""}}, "hrs sun=", "hrs sun="},
        {{{"cmd", "vsa"}, {"day", 6}, {"time", "0730"}, {"volume", 256}},
         "vsa sat.0730=256",
         "vsa sat.0730=256"},
        {{{"cmd", "vsa"}, {"day", -1}, {"time", "2359"}, {"volume", 65535}},
         "vsa 2359=65535",
         "vsa 2359=65535"},
        {{{"cmd", "vsd"}, {"key", "sat.0730"}}, "vsd sat.0730", "vsd sat.0730"},
        {{{"cmd", "trs"}, {"state", "sto"}}, "trs sto", "trs sto"},
    };
    // Grows by one line a case, because ServiceReceived compares the complete log: the third case
    // expects "trn ", "trp " and "trs pau". A command that gets lost therefore fails every later
    // case too.
    std::vector<std::string> sent;
    for (const auto& step : cases) {
        // Drops what the watcher already has, so that an old line cannot pass for the echo. "trs
        // ply", for one, was part of the state at opening.
        watcher.Forget();
        page.Send(step.Action);
        sent.push_back(step.Sent);
        EXPECT_TRUE(ServiceReceived(sent)) << step.Sent;
        // Both pages see the echo; the watcher stands for every other open page.
        EXPECT_TRUE(watcher.WaitForLine(step.Echo)) << step.Echo;
    }
}

TEST_F(Bridge, ActionsNoClientWouldSendAreRefusedAndNothingReachesTheService) {
    Page page(Web, Cookie);
    ASSERT_TRUE(page.WaitOpen());
    ASSERT_TRUE(page.WaitForLine("fad Jazz"));
    // One real entry, Monday 08:00 to 10:00 at index 0, gives the overlap and deletion cases below
    // something to collide with.
    page.Send(Shedule(1, "08", "00", "10", "00", "Jazz"));
    ASSERT_TRUE(page.WaitForLine("sha 108001000Jazz"));

    // Text is sent as it stands, not built from a QJsonObject, since some cases are not JSON or
    // not an object.
    struct Case {
        const char* Name;
        QString Text;
        QString Says;
    };
    // Several cases sit just past a limit: volume 65536 where 65535 is accepted, day 7 where 6 is
    // the last. A window from 10:00 is refused because it shares its first minute with the end of
    // 08:00 - 10:00. A deletion carries both the index and the entry the page saw there; index 0
    // with "108001100Jazz" is refused because the entry at that place ends at 10:00, not 11:00.
    const std::vector<Case> cases{
        {"not JSON", "trn ", "неверная команда"},
        {"a raw line", "\"vol 1\"", "неверная команда"},
        {"unknown", R"({"cmd":"xyz"})", "неверная команда"},
        {"volume too high", R"({"cmd":"vol","value":65536})", "неверная команда"},
        {"volume negative", R"({"cmd":"vol","value":-1})", "неверная команда"},
        {"volume as text", R"({"cmd":"vol","value":"5"})", "неверная команда"},
        {"volume not whole", R"({"cmd":"vol","value":1.5})", "неверная команда"},
        {"state", R"({"cmd":"trs","state":"go"})", "неверная команда"},
        {"shuffle as number", R"({"cmd":"shu","on":1})", "неверная команда"},
        {"crossfade too long", R"({"cmd":"cfd","seconds":"10.5"})", "переход: секунды от 0 до 10"},
        {"crossfade with a line break", "{\"cmd\":\"cfd\",\"seconds\":\"1\\r\\ntrn \"}",
         "переход: секунды от 0 до 10"},
        {"crossfade as number", R"({"cmd":"cfd","seconds":2})", "неверная команда"},
        {"folder not listed", R"({"cmd":"fcu","folder":"../Jazz"})", "такой папки нет в списке"},
        {"folder with a line break", "{\"cmd\":\"fcu\",\"folder\":\"Jazz\\r\\ntrn \"}",
         "такой папки нет в списке"},
        {"hour 24",
         R"({"cmd":"sha","day":2,"fromHour":"24","fromMinute":"00","toHour":"01",)"
         R"("toMinute":"00","folder":"Jazz"})",
         "время указано неверно"},
        {"three digits",
         R"({"cmd":"sha","day":2,"fromHour":"001","fromMinute":"00",)"
         R"("toHour":"01","toMinute":"00","folder":"Jazz"})",
         "время указано неверно"},
        {"empty minute",
         R"({"cmd":"sha","day":2,"fromHour":"01","fromMinute":"",)"
         R"("toHour":"01","toMinute":"00","folder":"Jazz"})",
         "время указано неверно"},
        {"sign",
         R"({"cmd":"sha","day":2,"fromHour":"-1","fromMinute":"00",)"
         R"("toHour":"01","toMinute":"00","folder":"Jazz"})",
         "время указано неверно"},
        {"day 7",
         R"({"cmd":"sha","day":7,"fromHour":"01","fromMinute":"00",)"
         R"("toHour":"02","toMinute":"00","folder":"Jazz"})",
         "неверная команда"},
        {"touching window",
         R"({"cmd":"sha","day":1,"fromHour":"10","fromMinute":"00",)"
         R"("toHour":"12","toMinute":"00","folder":"Demo"})",
         "указанное время попадает в существующий интервал:\nпн   08:00 - 10:00   Jazz"},
        {"enclosing window",
         R"({"cmd":"sha","day":1,"fromHour":"07","fromMinute":"00",)"
         R"("toHour":"11","toMinute":"00","folder":"Demo"})",
         "указанное время попадает в существующий интервал:\nпн   08:00 - 10:00   Jazz"},
        {"no such index", R"({"cmd":"shd","index":1,"entry":"108001000Jazz"})",
         "расписание изменилось, попробуйте ещё раз"},
        {"another entry", R"({"cmd":"shd","index":0,"entry":"108001100Jazz"})",
         "расписание изменилось, попробуйте ещё раз"},
        {"hours that close as they open", R"({"cmd":"hrs","day":1,"hours":"0900-0900"})",
         "часы работы указаны неверно"},
        {"hour 25", R"({"cmd":"hrs","day":1,"hours":"0900-2500"})", "часы работы указаны неверно"},
        {"hours with a line", R"({"cmd":"hrs","day":1,"hours":"closed\r\ntrn "})",
         "часы работы указаны неверно"},
        {"step at 24:00", R"({"cmd":"vsa","day":-1,"time":"2400","volume":1})",
         "время указано неверно"},
        {"step too loud", R"({"cmd":"vsa","day":-1,"time":"0900","volume":65536})",
         "неверная команда"},
        {"step day 7", R"({"cmd":"vsa","day":7,"time":"0900","volume":1})", "неверная команда"},
        {"no such step", R"({"cmd":"vsd","key":"0900"})", "такой ступени громкости нет"},
    };
    for (const auto& refused : cases) {
        page.SendText(refused.Text);
        // Fatal, because a missing refusal would leave the following cases compared with the wrong
        // answers.
        ASSERT_TRUE(page.WaitFor("refused")) << refused.Name;
        EXPECT_EQ(page.Last.value("text").toString(), refused.Says) << refused.Name;
    }
    // The same times on another weekday, and a window just before, go through.
    page.Send(Shedule(2, "10", "00", "12", "00", "Demo"));
    // 07:59 ends one minute before the existing entry starts, so the two windows share no minute.
    // "6" and "0" are filled up to "0600".
    page.Send(Shedule(1, "6", "0", "07", "59", "Demo"));
    // The full log holds the entry added at the start and the two accepted ones, which shows that
    // none of the refused actions got through.
    EXPECT_TRUE(ServiceReceived({"sha 108001000Jazz", "sha 210001200Demo", "sha 106000759Demo"}));
}

TEST_F(Bridge, PagesFollowTheServiceAwayAndBack) {
    Page page(Web, Cookie);
    ASSERT_TRUE(page.WaitOpen());
    ASSERT_TRUE(page.WaitForLine("fcu Demo"));
    // Takes the link message from the opening, so that the next wait for one can only end on the
    // news that the service has gone.
    ASSERT_TRUE(page.WaitFor("link"));

    // Only the process goes. Shop keeps its directory and port, which the restart below relies on.
    Shop.Server.reset();
    ASSERT_TRUE(page.WaitFor("link"));
    EXPECT_FALSE(page.Last.value("up").toBool());
    // An action sent while the service is away is answered with a refusal at once; the page is not
    // left waiting for an echo.
    page.Send({{"cmd", "trn"}});
    ASSERT_TRUE(page.WaitFor("refused"));
    EXPECT_EQ(page.Last.value("text").toString(), "нет подключения к службе");

    // Without this, the "fcu Demo" and "fad Jazz" from the first connection could satisfy the
    // waits below, which are there to show that the state is told again.
    page.Forget();
    // The same directory is used because Web was given Shop.Port when it started and looks for the
    // service there. systemd's NOTIFY_SOCKET is blanked so that this service does not report to
    // whatever runs the tests.
    Shop.Server = std::make_unique<TestSupport::ServerProcess>(
        std::vector<std::string>{"--dir", Shop.Root.Path()},
        std::map<std::string, std::string>{{"NOTIFY_SOCKET", ""}});
    ASSERT_TRUE(page.WaitFor("link", 30s));
    EXPECT_TRUE(page.Last.value("up").toBool());
    EXPECT_TRUE(page.WaitForLine("fcu Demo", 30s));
    EXPECT_TRUE(page.WaitForLine("fad Jazz"));
}

QJsonObject AddAnnouncement(const char* name, const QJsonObject& keys) {
    return {{"cmd", "ana"}, {"name", name}, {"keys", keys}};
}

// Announcements from a page: added, played now and deleted as the service's own lines, each
// checked first as the service reads its file; a late page is told them and the one that plays.
TEST_F(Bridge, AnnouncementsAreAddedPlayedAndDeletedFromAPage) {
    TestSupport::MakeDirectory(Shop.Root / "announcements");
    // Four seconds of sound leave time to ask for it a second time and to open another page while
    // it still plays.
    TestSupport::WriteWav(Shop.Root / "announcements/jingle.wav", 4000);
    Page page(Web, Cookie);
    ASSERT_TRUE(page.WaitOpen());
    ASSERT_TRUE(page.WaitForLine("trs ply"));

    // A trigger of 1000 tracks is never reached during the test, so the announcement plays only
    // when the page asks for it.
    page.Send(AddAnnouncement("jingle", {{"file", "jingle.wav"}, {"every_tracks", "1000"}}));
    // The expected line has the file first and ends in "mode=between", which the page did not
    // send: the entry is written out in full, not copied from the page's keys.
    const std::string entry = "jingle;file=jingle.wav;every_tracks=1000;mode=between";
    ASSERT_TRUE(page.WaitForLine("ana " + entry));

    struct Case {
        const char* Name;
        QJsonObject Action;
        QString Says;
    };
    // "Jingle " differs from the listed name by a capital and a trailing blank, so names have to
    // match exactly. Where a key or value is at fault the answer quotes it, as in "loud=1".
    const std::vector<Case> refusals{
        {"play one not listed", {{"cmd", "anp"}, {"name", "Jingle "}}, "такого объявления нет"},
        {"delete one not listed", {{"cmd", "and"}, {"name", "nope"}}, "такого объявления нет"},
        {"a file outside the folder",
         AddAnnouncement("x", {{"file", "../x.wav"}, {"every_tracks", "3"}}),
         "объявление указано неверно: file=../x.wav"},
        {"an unknown key", AddAnnouncement("x", {{"file", "x.wav"}, {"at", "0900"}, {"loud", "1"}}),
         "объявление указано неверно: loud=1"},
        {"no trigger", AddAnnouncement("x", {{"file", "x.wav"}}),
         "объявление указано неверно: нет every_tracks, every_minutes или at"},
        {"a line in the name", AddAnnouncement("x\r\ntrn ", {{"file", "x.wav"}, {"at", "0900"}}),
         "объявление указано неверно: имя"},
        {"a value that is no text",
         {{"cmd", "ana"}, {"name", "x"}, {"keys", QJsonObject{{"every_tracks", 3}}}},
         "неверная команда"},
        {"keys that are no object",
         {{"cmd", "ana"}, {"name", "x"}, {"keys", "file=x.wav"}},
         "неверная команда"},
    };
    for (const auto& refused : refusals) {
        page.Send(refused.Action);
        ASSERT_TRUE(page.WaitFor("refused")) << refused.Name;
        EXPECT_EQ(page.Last.value("text").toString(), refused.Says) << refused.Name;
    }

    page.Send({{"cmd", "anp"}, {"name", "jingle"}});
    ASSERT_TRUE(page.WaitForLine("anc jingle"));
    // While it plays the service would drop another without a word; the page is told why.
    page.Send({{"cmd", "anp"}, {"name", "jingle"}});
    ASSERT_TRUE(page.WaitFor("refused"));
    EXPECT_EQ(page.Last.value("text").toString(), "сейчас уже звучит объявление: jingle");
    // Opened while the announcement sounds, so "anc jingle" must be part of the state a new page
    // is told.
    Page late(Web, Cookie);
    ASSERT_TRUE(late.WaitOpen());
    EXPECT_TRUE(late.WaitForLine("ana " + entry));
    EXPECT_TRUE(late.WaitForLine("anc jingle"));
    // An "anc" with no name marks the end of the announcement. The long deadline covers the rest
    // of its playing time.
    EXPECT_TRUE(page.WaitForLine("anc ", 30s));

    page.Send({{"cmd", "and"}, {"name", "jingle"}});
    EXPECT_TRUE(late.WaitForLine("and jingle"));
    // "anp jingle" stands here once although the page sent it twice: the second was refused by the
    // bridge, as were all the cases above.
    EXPECT_TRUE(ServiceReceived({"ana " + entry, "anp jingle", "and jingle"}));
}

// A service still starting reports an empty transport state and never repeats it once it
// plays: the bridge asks afresh, without telling the pages the service was away.
TEST(BridgeStarting, AnEmptyTransportStateIsAskedForAgain) {
    EnsureApplication();
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
    int connects = 0;
    QObject::connect(&service, &QTcpServer::newConnection, [&] {
        QTcpSocket* client = service.nextPendingConnection();
        ++connects;
        // Only the second connection is told of a playing track, and the first is never written to
        // again. The page can thus see "trs ply" only if the bridge connects afresh.
        client->write(connects == 1 ? "vol 100\r\nfcl \r\ntra \r\ntrs \r\n"
                                    : "vol 100\r\nfcl \r\ntra 01 First.wav\r\ntrs ply\r\n");
    });
    Remote web(service.serverPort(), "open=1\r\n");
    ASSERT_TRUE(Pump([&] { return TestSupport::WaitForPort(web.Port, 10ms); }, 30s));
    ASSERT_TRUE(Pump([&] { return connects >= 1; }, 30s));
    Page page(web, {});
    ASSERT_TRUE(page.WaitOpen());
    EXPECT_TRUE(page.WaitForLine("trs ply"));
    // Exactly two: one fresh connection for the empty state, and no more once the state is filled.
    EXPECT_EQ(connects, 2);
    // Messages of other kinds pass; a link message has to say the service is up, so the
    // reconnection stays hidden from the page.
    for (const auto& message : page.Messages)
        EXPECT_TRUE(message.value("t").toString() != "link" || message.value("up").toBool());
}

// A page that stops reading is closed once its unread lines pass the bound; the others go on.
TEST_F(Bridge, APageThatStopsReadingIsClosedAndTheOthersGoOn) {
    Page reader(Web, Cookie);
    ASSERT_TRUE(reader.WaitOpen());
    // A browser that never reads: the handshake by hand on a socket with a small buffer.
    const int stalled = TestSupport::ConnectLoopback(Web.Port, 4096);
    ASSERT_GE(stalled, 0);
    // Host and Origin name the same address, and the cookie is that of the signed-in fixture. The
    // reply is never read, so a fixed key will do.
    const std::string handshake =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Web.Port) +
        "\r\nOrigin: http://127.0.0.1:" + std::to_string(Web.Port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Cookie: " +
        Cookie.toStdString() + "\r\n\r\n";
    ASSERT_EQ(::write(stalled, handshake.data(), handshake.size()),
              static_cast<ssize_t>(handshake.size()));
    // Folder lists of some 400 KiB each, until the stalled page has been dropped.
    for (int n = 0; n < 2000; ++n)
        TestSupport::MakeDirectory(Shop.Root /
                                   ("music/" + std::string(180, 'f') + std::to_string(n)));
    TestSupport::LineClient other(Shop.Port);
    // The drop is read from the remote's error output, since the stalled socket is never read and
    // would not show it here.
    const auto dropped = [&] {
        return Web.Process->Err().find("не успевает читать") != std::string::npos;
    };
    // A folder line is "fad ", a name of up to 184 characters and a line end, some 190 bytes, so
    // 2000 of them make about 380 KB a round. Forty rounds, about 15 MB, bound the loop if the
    // page is never dropped.
    for (int round = 0; round < 40 && !dropped(); ++round) {
        other.Send("frf ");
        // Makes the next wait end on this round's "fcu Demo", so the healthy page has kept up
        // before more is asked for.
        reader.Forget();
        ASSERT_TRUE(reader.WaitForLine("fcu Demo", 30s));
        // The asking client reads its lists too, or the service would drop it as too slow
        // before the web remote drops its stalled page on a slow machine.
        other.ReadUntilLine("fcu Demo", 30s);
    }
    EXPECT_TRUE(dropped()) << Web.Process->Err();
    other.Send("trn ");
    EXPECT_TRUE(reader.WaitForLine("tra 02 Second.wav"));
    ::close(stalled);
}

// A service on this machine that is away is tried again every second, not after a pause that
// grows to 30 s: the page is live again within moments of its return.
TEST(BridgeStarting, AServiceOnThisMachineIsTriedAgainEverySecond) {
    EnsureApplication();
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost));
    // Kept because the remote is told this port once, and the service has to come back on the same
    // one.
    const quint16 port = service.serverPort();
    int connects = 0;
    QTcpSocket* client = nullptr;
    QObject::connect(&service, &QTcpServer::newConnection, [&] {
        client = service.nextPendingConnection();
        ++connects;
    });
    Remote web(port, "open=1\r\n");
    ASSERT_TRUE(Pump([&] { return connects == 1; }, 30s));
    // Away for 8 s: a pause that doubles from 1 s would try next at 15 s.
    service.close();
    // Closing a QTcpServer only stops it listening; the accepted connection has to be ended
    // separately for the remote to notice.
    client->disconnectFromHost();
    // The condition never holds, so this simply lets events run for the full 8 s.
    Pump([] { return false; }, 8s);
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost, port));
    // With pauses of 1, 2, 4 and 8 s the tries would fall at 1, 3, 7 and 15 s, beyond this wait,
    // which ends at about 12 s. A try every second connects well within it.
    EXPECT_TRUE(Pump([&] { return connects == 2; }, 4s));
}
