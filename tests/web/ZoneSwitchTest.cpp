// One remote for the zones of a machine, against two real services listed as zones: a page
// reaches the zone it names and no other, and only by a name listed under the zones root.
#include "CtlFixture.h"
#include "LineClient.h"
#include "WebFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <filesystem>

using namespace WebTest;

namespace {

class ZoneSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        // Zones are directories of the root; these lead to the services' own directories.
        std::filesystem::create_directory_symlink(A.Root.Path(), Zones / "a");
        std::filesystem::create_directory_symlink(B.Root.Path(), Zones / "b");
        // Never listed: a port no service can listen on, a directory without settings.
        TestSupport::MakeDirectory(Zones / "broken");
        TestSupport::WriteFile(Zones / "broken/settings.ini", "[MAIN]\r\nport=70000\r\n");
        TestSupport::MakeDirectory(Zones / "empty");
        Web = std::make_unique<Remote>(TestSupport::FreePort(), "pin=2468\r\n", Zones.Path());
        ASSERT_TRUE(TestSupport::WaitForPort(Web->Port, 30s)) << Web->Process->Err();
        Cookie = SignIn(*Web, "2468");
        ASSERT_FALSE(Cookie.isEmpty());
    }

    // The zone list a page was given first, before anything else.
    static QJsonObject FirstZones(Page& page) {
        if (!Pump([&] { return !page.Messages.empty(); }))
            return {};
        const QJsonObject first = page.Messages.front();
        return first.value("t").toString() == "zones" ? first : QJsonObject();
    }

    static bool Received(const CtlTest::Shop& shop, const std::string& line) {
        const auto commands = shop.CommandsReceived();
        return std::find(commands.begin(), commands.end(), line) != commands.end();
    }

    static std::vector<std::string> Vols(const std::vector<std::string>& commands) {
        std::vector<std::string> vols;
        std::copy_if(commands.begin(), commands.end(), std::back_inserter(vols),
                     [](const std::string& line) { return line.starts_with("vol "); });
        return vols;
    }

    CtlTest::Shop A;
    CtlTest::Shop B;
    TestSupport::TempDir Zones;
    std::unique_ptr<Remote> Web;
    QByteArray Cookie;
};

} // namespace

TEST_F(ZoneSwitch, EachPageDrivesTheZoneItNamesAndNoOther) {
    Page a(*Web, Cookie, {}, "zone=a");
    Page b(*Web, Cookie, {}, "zone=b");
    ASSERT_TRUE(a.WaitOpen());
    ASSERT_TRUE(b.WaitOpen());
    const QJsonObject zones = FirstZones(a);
    EXPECT_EQ(zones.value("zone").toString(), "a");
    const QJsonArray list = zones.value("zones").toArray();
    ASSERT_EQ(list.size(), 3) << QJsonDocument(zones).toJson().toStdString();
    EXPECT_EQ(list[0].toObject(), (QJsonObject{{"name", ""}, {"label", "main"}, {"up", false}}));
    EXPECT_EQ(list[1].toObject().value("name").toString(), "a");
    EXPECT_EQ(list[2].toObject().value("name").toString(), "b");
    EXPECT_EQ(FirstZones(b).value("zone").toString(), "b");
    ASSERT_TRUE(a.WaitForLine("fad Jazz"));
    ASSERT_TRUE(b.WaitForLine("fad Jazz"));

    a.Send({{"cmd", "vol"}, {"value", 11111}});
    ASSERT_TRUE(a.WaitForLine("vol 11111"));
    b.Send({{"cmd", "vol"}, {"value", 22222}});
    ASSERT_TRUE(b.WaitForLine("vol 22222"));
    // A marker sent to each after its volume: once it is back, nothing more is on its way.
    a.Send({{"cmd", "frf"}});
    b.Send({{"cmd", "frf"}});
    ASSERT_TRUE(Pump([&] { return Received(A, "frf ") && Received(B, "frf "); }));
    EXPECT_EQ(Vols(A.CommandsReceived()), std::vector<std::string>{"vol 11111"});
    EXPECT_EQ(Vols(B.CommandsReceived()), std::vector<std::string>{"vol 22222"});
    // Each page heard its own zone's volume only.
    EXPECT_EQ(std::count(a.Lines.begin(), a.Lines.end(), "vol 22222"), 0);
    EXPECT_EQ(std::count(b.Lines.begin(), b.Lines.end(), "vol 11111"), 0);
}

TEST_F(ZoneSwitch, ANameThatIsNotListedGetsTheMainServiceOnly) {
    const std::string portOfA = std::to_string(A.Port);
    for (const std::string& query : std::vector<std::string>{
             "zone=..%2Fa", "zone=A", "zone=a%2F", "zone=.%2Fa", "zone=%20a", "zone=a%00",
             "zone=127.0.0.1:" + portOfA, "zone=" + portOfA, "zone=broken", "zone=empty", "zone=c",
             "zone=" + std::string(40, 'a'), "zone=", "zonex=a", ""}) {
        SCOPED_TRACE(query);
        Page page(*Web, Cookie, {}, QString::fromStdString(query));
        ASSERT_TRUE(page.WaitOpen());
        EXPECT_EQ(FirstZones(page).value("zone").toString(), "");
        ASSERT_TRUE(page.WaitFor("link"));
        EXPECT_FALSE(page.Last.value("up").toBool());
        // The main service never ran: nothing of a zone's state came, only the empty state.
        EXPECT_EQ(page.Lines, (std::vector<std::string>{"fcl ", "tra "}));
    }
}

TEST_F(ZoneSwitch, TheHistoryComesFromTheZoneNamed) {
    const Answer history = Get(Web->Url("/history.csv?zone=b"), Cookie);
    EXPECT_EQ(history.Status, 200) << history.Body.toStdString();
    EXPECT_TRUE(history.Body.contains(",старт,Demo,01 First.wav,,")) << history.Body.toStdString();
    const auto asked = [](const CtlTest::Shop& shop) {
        const auto commands = shop.CommandsReceived();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& line) { return line.starts_with("his"); });
    };
    EXPECT_EQ(asked(B), 1);
    EXPECT_EQ(asked(A), 0);
    for (const char* zone : {"c", "..%2Fb", "broken"}) {
        const Answer refused = Get(Web->Url(QStringLiteral("/history.csv?zone=") + zone), Cookie);
        EXPECT_EQ(refused.Status, 400) << zone;
        EXPECT_TRUE(refused.Body.startsWith("нет такой зоны")) << refused.Body.toStdString();
    }
    EXPECT_EQ(asked(A), 0);
    EXPECT_EQ(asked(B), 1);
}

TEST_F(ZoneSwitch, ADownloadFromAZoneRemovedMeanwhileIsAnsweredAsAway) {
    // A stand-in service that takes every connection and never answers.
    QTcpServer quiet;
    ASSERT_TRUE(quiet.listen(QHostAddress::LocalHost));
    TestSupport::MakeDirectory(Zones / "quiet");
    TestSupport::WriteFile(Zones / "quiet/settings.ini",
                           "[MAIN]\r\nport=" + std::to_string(quiet.serverPort()) + "\r\n");
    RawConnection download(Web->Port);
    ASSERT_TRUE(download.Send(
        "GET /history.csv?zone=quiet HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(Web->Port) +
        "\r\nCookie: " + Cookie + "\r\n\r\n"));
    // The zone's bridge and the download, each on a connection of its own.
    std::vector<std::unique_ptr<QTcpSocket>> taken;
    ASSERT_TRUE(Pump([&] {
        while (quiet.hasPendingConnections())
            taken.emplace_back(quiet.nextPendingConnection());
        return taken.size() >= 2;
    }));
    std::filesystem::remove_all(Zones / "quiet");
    // Long before the download would give up on the silence itself.
    const QByteArray answer = download.ReadAnswer(15s);
    EXPECT_EQ(RawConnection::Status(answer), 503) << answer.toStdString();
}
