// sonvexctl fleet against a real Mosquitto, real services and their real links: the status
// table, commands to shops and groups with their exit statuses, and the history of shops.
#include "Broker.h"
#include "CtlFixture.h"
#include "HistoryDates.h"
#include "LineClient.h"
#include "LinkedShop.h"
#include "Listener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using FleetTest::Broker;
using FleetTest::LinkedShop;
using FleetTest::Listener;
using Json = nlohmann::json;

const std::string Prefix = "sonvex/v1/";

// `shop` may be a zone's name with its slash: "m1/floor" and "status" give
// sonvex/v1/shops/m1/floor/status, one level deeper than a plain shop's topic.
std::string Topic(const std::string& shop, const std::string& leaf) {
    return Prefix + "shops/" + shop + "/" + leaf;
}

// sonvexctl --broker 127.0.0.1:PORT fleet ARGUMENTS..., with no broker settings of the
// environment's.
CtlTest::Run Fleet(const Broker& broker, std::vector<std::string> arguments) {
    // The broker's address goes in front of the whole list, so a caller can put further general
    // options such as -t before the word fleet. The list is taken by value, and the caller's own
    // stays as it was.
    arguments.insert(arguments.begin(), {"--broker", "127.0.0.1:" + std::to_string(broker.Port)});
    return CtlTest::RunCtl(arguments, {{"SONVEX_BROKER", ""},
                                       {"SONVEX_BROKER_USER", ""},
                                       {"SONVEX_BROKER_PASSWORD_FILE", ""},
                                       {"SONVEX_BROKER_TLS_CA", ""},
                                       {"SONVEX_BROKER_PREFIX", ""}});
}

// The newline at the end of the text adds no empty line, but an empty line in the middle is kept,
// so the tests that compare the number of lines notice stray ones.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The words of a table line.
std::vector<std::string> Words(const std::string& line) {
    // Splits at runs of white space, so the padding of the columns does not matter, but a cell
    // with a space in it counts as two words.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Shops whose links are up, with their status seen at the broker.
class FleetCtl : public ::testing::Test {
protected:
    LinkedShop& AddShop(const std::string& name, const std::vector<std::string>& groups,
                        const std::vector<std::string>& folders = {}) {
        // Shops holds pointers, so the reference given back stays good when later shops are added.
        // Shops[i] follows the order of adding, which several tests use as an index.
        auto& shop = *Shops.emplace_back(
            std::make_unique<LinkedShop>(broker.Port, name, groups, std::string(), folders));
        // EXPECT and not ASSERT, since ASSERT can be used only in functions that return void; a
        // shop that did not come up is reported and the test goes on.
        EXPECT_TRUE(office.WaitOn(Topic(name, "status"), "\"service\":true")) << shop.LinkLog();
        return shop;
    }

    // The order of these members matters: the office needs the broker's port to start, and on the
    // way out the shops go first, then the office, and the broker last.
    Broker broker;
    // Each + stands for a single level, so this listener does not hear zones, whose topics are one
    // level deeper; the test of zones makes its own.
    Listener office{broker.Port, {Prefix + "shops/+/online", Prefix + "shops/+/status"}};
    std::vector<std::unique_ptr<LinkedShop>> Shops;
};

TEST_F(FleetCtl, StatusListsEveryShopTheBrokerKnowsByGroupAndAsJson) {
    AddShop("n1", {"north"});
    auto& n2 = AddShop("n2", {"north", "city"});
    auto& s1 = AddShop("s1", {"south"});
    // Paused at the shop's own service and not through the fleet, so the new state has to travel
    // through the link to the broker.
    ASSERT_EQ(n2.Service.Ctl({"pause"}).Exit, 0);
    ASSERT_TRUE(office.WaitOn(Topic("n2", "status"), "\"state\":\"paused\""));
    // A killed link cannot report its own end; the 0 awaited next has to come from the broker,
    // which publishes a client's MQTT will when its connection is lost.
    s1.StopLink(SIGKILL);
    ASSERT_TRUE(office.WaitOn(Topic("s1", "online"), "0"));

    auto run = Fleet(broker, {"fleet", "status"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const auto lines = Lines(run.Out);
    // The header and three shops; without --group the offline one is listed too.
    ASSERT_EQ(lines.size(), 4u) << run.Out;
    EXPECT_EQ(Words(lines[0]), (std::vector<std::string>{"SHOP", "ONLINE", "STATE", "TRACK",
                                                         "FOLDER", "VOLUME", "LAST", "SEEN"}));
    // Holds the columns that differ between the shops; the others are the same in all three rows
    // and are compared as constants below.
    struct Row {
        std::string Shop, Online, State;
    };
    // s1 keeps "playing", the last state its link reported before it was killed, while its ONLINE
    // column says no.
    const std::vector<Row> rows{
        {"n1", "yes", "playing"}, {"n2", "yes", "paused"}, {"s1", "no", "playing"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i + 1]);
        const auto words = Words(lines[i + 1]);
        ASSERT_EQ(words.size(), 8u); // the track "01 First.wav" is two words
        EXPECT_EQ(words[0], rows[i].Shop);
        EXPECT_EQ(words[1], rows[i].Online);
        EXPECT_EQ(words[2], rows[i].State);
        EXPECT_EQ(words[3] + " " + words[4], "01 First.wav");
        EXPECT_EQ(words[5], "Demo");
        // The volume is 30000 of 65535, which is 45.8% and is shown rounded to 46%; the JSON below
        // has both numbers.
        EXPECT_EQ(words[6], "46%");
        // The time differs from run to run, so only its closing Z, the mark of UTC, is compared.
        EXPECT_TRUE(words[7].ends_with("Z")) << words[7];
    }

    run = Fleet(broker, {"fleet", "status", "--group", "north", "--json"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const auto objects = Lines(run.Out);
    // One object per line and no header: two lines for the two shops of north.
    ASSERT_EQ(objects.size(), 2u) << run.Out;
    const auto first = Json::parse(objects[0]);
    const auto second = Json::parse(objects[1]);
    EXPECT_EQ(first["shop"], "n1");
    EXPECT_EQ(first["online"], true);
    EXPECT_EQ(first["state"], "playing");
    EXPECT_EQ(first["volume"], 30000);
    EXPECT_EQ(first["volume_percent"], 46);
    EXPECT_EQ(first["folder"], "Demo");
    EXPECT_EQ(first["groups"], Json::array({"north"}));
    EXPECT_EQ(second["shop"], "n2");
    EXPECT_EQ(second["state"], "paused");
    EXPECT_EQ(second["groups"], Json::array({"north", "city"}));
}

// Sends one command to a group and one to all shops, and checks both what sonvexctl prints and
// what arrived at the services, so a shop reported as applied must really have been told.
TEST_F(FleetCtl, AGroupCommandReachesTheGroupsShopsAndNoOther) {
    auto& n1 = AddShop("n1", {"north"});
    auto& n2 = AddShop("n2", {"north"});
    auto& s1 = AddShop("s1", {"south"});
    auto run = Fleet(broker, {"fleet", "--group", "north", "vol", "40%"});
    EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "n1: applied\nn2: applied\n");
    // 40% of 65535 is 26214, the absolute value the service gets in place of the percentage.
    for (const auto* shop : {&n1, &n2})
        EXPECT_EQ(shop->Service.CommandsReceived(), std::vector<std::string>{"vol 26214"});
    // Must stand before the next command, which goes to s1 as well.
    EXPECT_TRUE(s1.Service.CommandsReceived().empty());

    run = Fleet(broker, {"fleet", "--all", "--json", "next"});
    EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u) << run.Out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto json = Json::parse(lines[i]);
        // Works because the shops were added in the order of their names, which is the order of
        // the output.
        EXPECT_EQ(json["shop"], Shops[i]->Name);
        EXPECT_EQ(json["result"], "applied");
    }
}

// Exit 1 names the shops that refused, 3 those that did not answer or are away; a refusal
// wins when both happen.
TEST_F(FleetCtl, TheExitStatusNamesShopsThatRefusedOrDidNotAnswer) {
    AddShop("a", {"g"}, {"Solo"}); // the only one with the folder Solo
    auto& b = AddShop("b", {"g"});
    auto& c = AddShop("c", {"g"});

    // A folder that one shop has and two lack gives both outcomes from a single command: a applies
    // it, b and c refuse.
    auto run = Fleet(broker, {"fleet", "--all", "folder", "Solo"});
    EXPECT_EQ(run.Exit, 1) << run.Out << run.Err;
    auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u) << run.Out;
    EXPECT_EQ(lines[0], "a: applied");
    // Just the fixed beginning and the folder's name are compared, which leaves the wording of the
    // reason free.
    EXPECT_TRUE(lines[1].starts_with("b: refused: ")) << lines[1];
    EXPECT_NE(lines[1].find("Solo"), std::string::npos) << lines[1];
    EXPECT_NE(run.Err.find("refused by b, c"), std::string::npos) << run.Err;

    // c's link hangs: the broker still counts it online, but nothing answers.
    c.Link->Signal(SIGSTOP);
    // A stopped process keeps its connection open, so the broker does not miss it until the
    // keep-alive runs out. The limit of 3 s keeps the wait for c short and appears again in the
    // expected messages.
    run = Fleet(broker, {"-t", "3", "fleet", "--group", "g", "pause"});
    EXPECT_EQ(run.Exit, 3) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "a: applied\nb: applied\nc: no answer within 3 s\n");
    EXPECT_NE(run.Err.find("no answer within 3 s from c"), std::string::npos) << run.Err;

    // Both at once: the refusal wins.
    run = Fleet(broker, {"-t", "3", "fleet", "--all", "folder", "Solo"});
    // Here a applies, b refuses and c is silent; the status is 1 and not 3, yet the output still
    // names c.
    EXPECT_EQ(run.Exit, 1) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("c: no answer within 3 s"), std::string::npos) << run.Out;
    // A stopped process does not act on SIGTERM until it is continued, so the link is set going
    // again before the test ends.
    c.Link->Signal(SIGCONT);

    // An offline shop gets the command when it returns, unless it expired.
    b.StopLink(SIGKILL);
    // Waits until the broker has noticed the loss; a command sent earlier would find b still
    // marked online and end with "no answer" in place of "offline".
    ASSERT_TRUE(office.WaitOn(Topic("b", "online"), "0"));
    // An hour is far longer than the test takes, so the command is still valid when the link
    // returns.
    run = Fleet(broker, {"fleet", "--shop", "b", "--expires", "3600", "play"});
    EXPECT_EQ(run.Exit, 3) << run.Out << run.Err;
    // Compared up to the opening bracket, because what follows it is not fixed here.
    EXPECT_TRUE(run.Out.starts_with("b: offline: the broker keeps the command until the shop "
                                    "returns, unless it expires first ("))
        << run.Out;
    EXPECT_NE(run.Err.find("offline: b"), std::string::npos) << run.Err;
    b.StartLink();
    // The message itself is ignored: WaitFor calls this once for each message the office has or
    // gets, which makes the shops' traffic the occasion to look at the service again. That is
    // allowed because `match` runs without the listener's lock.
    ASSERT_TRUE(office.WaitFor([&](const FleetTest::Received&) {
        const auto received = b.Service.CommandsReceived();
        // The count must be exactly one: a command delivered twice after the return would not
        // pass.
        return std::count(received.begin(), received.end(), "trs ply") == 1;
    })) << b.LinkLog();
}

TEST_F(FleetCtl, TheHistoryOfShopsIsOneCsvWithTheShopInFront) {
    using TestSupport::HistoryDate;
    AddShop("h1", {"north"});
    AddShop("h2", {"north"});
    auto& h3 = AddShop("h3", {"north"});
    // Past days, which the services do not write any more; h2's is long enough for three
    // parts of an answer.
    const auto day = [](int offset) { return "history/" + HistoryDate(offset) + ".csv"; };
    // The folder's name contains a comma and doubled quotes, so the row comes through unchanged
    // only if the CSV quoting is kept on the whole way.
    TestSupport::WriteFile(Shops[0]->Service.Root / day(-3),
                           TestSupport::HistoryHeader + HistoryDate(-3) +
                               " 09:00:00,старт,Jazz,\"Hits, vol. \"\"2\"\"\",,часы работы\n");
    std::string many;
    // Each row has its own number, so a row lost, repeated or out of place where the parts of the
    // answer are joined shows in the comparison.
    for (int i = 0; i < 1200; ++i)
        many += HistoryDate(-2) + " 10:00:00,старт,Demo,Track " + std::to_string(i) + ",,доиграл\n";
    TestSupport::WriteFile(Shops[1]->Service.Root / day(-2), TestSupport::HistoryHeader + many);
    // One day before the --from used below: this row must not appear in the output.
    TestSupport::WriteFile(Shops[1]->Service.Root / day(-4),
                           TestSupport::HistoryHeader + HistoryDate(-4) +
                               " 08:00:00,открытие,,,,часы работы\n");
    h3.StopLink(SIGKILL);
    ASSERT_TRUE(office.WaitOn(Topic("h3", "online"), "0"));

    const auto run = Fleet(broker, {"fleet", "history", "--from", HistoryDate(-3), "--to",
                                    HistoryDate(-2), "--group", "north"});
    // One shop that is away makes the status 3, but the rows of the other two are still printed
    // and compared below.
    EXPECT_EQ(run.Exit, 3) << run.Err;
    EXPECT_NE(run.Err.find("h3 is offline"), std::string::npos) << run.Err;
    // The files of the range, each row after its shop, one header.
    std::string expected = "shop," + TestSupport::HistoryHeader;
    // Pairs of an index in Shops and a day's offset: h1 with its file of three days ago, h2 with
    // that of two days ago, in the order the output must have.
    for (const auto& [shop, offset] : {std::pair{0, -3}, {1, -2}}) {
        // Read back from the shop's file and not typed again; its own header is cut off, since the
        // output has a single one at the top.
        const auto file = TestSupport::ReadFile(Shops[shop]->Service.Root / day(offset));
        for (const auto& line : Lines(file.substr(TestSupport::HistoryHeader.size())))
            expected += Shops[shop]->Name + "," + line + "\n";
    }
    EXPECT_EQ(run.Out, expected);
}

// A shop's zones are rows SHOP/ZONE; --shop SHOP/ZONE addresses one, SHOP/+ every one, and a
// group every zone of its shops.
TEST_F(FleetCtl, ZonesAreStationsOfTheirShopAddressedAsShopSlashZone) {
    using TestSupport::HistoryDate;
    // A plain shop in the same group as the zoned one, to show that both kinds are listed and
    // commanded together while addresses below m1 leave it alone.
    auto& a1 = AddShop("a1", {"north"});
    FleetTest::ZonedShop m1(broker.Port, "m1", {"north"});
    // Two levels between shops/ and status, which is where the zones report; the fixture's office
    // does not hear them.
    Listener zones(broker.Port, {Prefix + "shops/+/+/status"});
    // floor is added before cafe, but the output below has cafe first, so the tests see that rows
    // are sorted by name and not by age.
    for (const char* name : {"floor", "cafe"}) {
        const auto& zone = m1.AddZone(name);
        ASSERT_TRUE(zones.WaitOn(Topic(zone.Name, "status"), "\"service\":true")) << zone.LinkLog();
        // The zone's name stands in the folder column, so a row put under the wrong zone would
        // give itself away.
        TestSupport::WriteFile(zone.Service.Root / ("history/" + HistoryDate(-2) + ".csv"),
                               TestSupport::HistoryHeader + HistoryDate(-2) + " 10:00:00,старт," +
                                   name + ",Track,,доиграл\n");
    }
    // The indexes follow the order of adding above, not that of the output.
    auto& floor = *m1.Zones[0];
    auto& cafe = *m1.Zones[1];

    auto run = Fleet(broker, {"fleet", "status"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    auto lines = Lines(run.Out);
    // The header, a1 and two zones: m1 itself has no row, as no service reports under its bare
    // name.
    ASSERT_EQ(lines.size(), 4u) << run.Out;
    const std::vector<std::string> rows{"a1", "m1/cafe", "m1/floor"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto words = Words(lines[i + 1]);
        ASSERT_EQ(words.size(), 8u) << lines[i + 1];
        EXPECT_EQ(words[0], rows[i]);
        EXPECT_EQ(words[1], "yes");
        EXPECT_EQ(words[2], "playing");
    }
    run = Fleet(broker, {"fleet", "status", "--json"});
    lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u) << run.Out;
    // JSON has no header line, so the third line is the third station, m1/floor.
    EXPECT_EQ(Json::parse(lines[2])["shop"], "m1/floor");
    // Started without waiting for its end, because watch runs until it is interrupted; SIGINT
    // below is its regular end, with status 0.
    const auto watch = CtlTest::StartCtl(
        {"--broker", "127.0.0.1:" + std::to_string(broker.Port), "fleet", "watch"},
        {{"SONVEX_BROKER_PREFIX", ""}});
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return watch->Out().find("m1/floor online: yes\n") != std::string::npos; }, 30s))
        << watch->Out() << watch->Err();
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(30s), 0) << watch->Err();

    run = Fleet(broker, {"fleet", "--shop", "m1/floor", "vol", "40%"});
    EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "m1/floor: applied\n");
    // The neighbouring zone is checked as well, since both links run from the same link.ini.
    EXPECT_EQ(floor.Service.CommandsReceived(), std::vector<std::string>{"vol 26214"});
    EXPECT_TRUE(cafe.Service.CommandsReceived().empty());

    run = Fleet(broker, {"fleet", "--shop", "m1/+", "shuffle", "on"});
    EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "m1/cafe: applied\nm1/floor: applied\n");
    EXPECT_EQ(cafe.Service.CommandsReceived(), std::vector<std::string>{"shu 1"});
    // The + is confined to the zones of m1; a1 is a shop of the same group and gets nothing here.
    EXPECT_TRUE(a1.Service.CommandsReceived().empty());

    // The shop has no service of its own: its name alone reaches nothing, and says why.
    run = Fleet(broker, {"fleet", "--shop", "m1", "stop"});
    // Status 1, as for a bad command, and not 3: m1 counts as an address to correct, not as a shop
    // that is away.
    EXPECT_EQ(run.Exit, 1) << run.Out << run.Err;
    EXPECT_NE(run.Err.find("its zones are m1/ZONE, all of them m1/+"), std::string::npos)
        << run.Err;

    run = Fleet(broker, {"fleet", "--group", "north", "vol", "20%"});
    EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "a1: applied\nm1/cafe: applied\nm1/floor: applied\n");
    // The list grows through the whole test: the shuffle came by m1/+ and the volume by the group,
    // while the 40% for floor and the stop for m1 left no trace here.
    EXPECT_EQ(cafe.Service.CommandsReceived(), (std::vector<std::string>{"shu 1", "vol 13107"}));

    // The history of a zone, and of every zone of the shop.
    const std::string header = "shop," + TestSupport::HistoryHeader;
    // Builds the expected line with the zone twice, as the shop in front and as the folder: for
    // cafe it begins with m1/cafe, and has cafe again after the start mark.
    const auto row = [&](const std::string& zone) {
        return "m1/" + zone + "," + HistoryDate(-2) + " 10:00:00,старт," + zone +
               ",Track,,доиграл\n";
    };
    // Both ends are the same day, and its rows are expected, so the range includes its ends.
    const std::vector<std::string> range{"--from", HistoryDate(-2), "--to", HistoryDate(-2)};
    const auto history = [&](const std::string& address) {
        std::vector<std::string> arguments{"fleet", "history", "--shop", address};
        arguments.insert(arguments.end(), range.begin(), range.end());
        return Fleet(broker, arguments);
    };
    run = history("m1/cafe");
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, header + row("cafe"));
    run = history("m1/+");
    EXPECT_EQ(run.Exit, 0) << run.Err;
    // Two zones, but one header, and the zones in the order of their names.
    EXPECT_EQ(run.Out, header + row("cafe") + row("floor"));
}

TEST_F(FleetCtl, ABadCommandIsRefusedBeforeAnythingIsSent) {
    auto& n1 = AddShop("n1", {"north"});
    // Listens to the command topics of shops and of groups from before the first case, so a
    // command sent by mistake would be recorded.
    Listener commands(broker.Port, {Prefix + "shops/+/cmd", Prefix + "groups/+/cmd"});
    struct Case {
        // The second argument and the last one name the case in a failure's trace, so a case needs
        // at least two arguments.
        std::vector<std::string> Arguments;
        std::string Says;
    };
    // A volume of 30 without the percent sign is an absolute value, about 0.05% of 65535, hence
    // "all but silent". The + and # are MQTT wildcards and a further slash adds a level, so in a
    // name they would address other topics than the one meant; the + is accepted only in place of
    // a zone.
    const std::vector<Case> cases{
        {{"fleet", "--group", "north", "vol", "30"}, "all but silent"},
        {{"fleet", "--shop", "n1", "dance"}, "unknown command 'dance'"},
        {{"fleet", "--shop", "n1", "folder", "a/b"}, "no folder name"},
        {{"fleet", "--all", "folders"}, "'folders' changes nothing"},
        {{"fleet", "vol", "30%"}, "--shop S, --group G or --all"},
        {{"fleet", "--group", "north", "--all", "play"}, "--shop S, --group G or --all"},
        {{"fleet", "--shop", "n1/cmd/x", "play"}, "--shop 'n1/cmd/x'"},
        {{"fleet", "--shop", "n1/#", "play"}, "--shop 'n1/#'"},
        {{"fleet", "--shop", "+/a", "play"}, "--shop '+/a'"},
        {{"fleet", "--shop", "n1/", "play"}, "--shop 'n1/'"},
        {{"fleet", "--shop", "n1/zone", "play"}, "knows no shop n1/zone"},
        {{"fleet", "--shop", "n1/+", "play"}, "knows no zone of shop n1/+"},
        {{"fleet", "--group", "#", "play"}, "--group '#'"},
        {{"fleet", "--shop", "n1", "--expires", "0", "play"}, "--expires"},
        {{"fleet", "--shop", "n9", "play"}, "knows no shop n9"},
        {{"fleet", "--group", "west", "play"}, "no shop at the broker"},
        {{"fleet", "history", "--to", "2026-01-01"}, "--from"},
        {{"fleet", "status", "--shop", "n1"}, "takes no --shop"},
        {{"fleet", "--prefix", "a/+", "status"}, "--prefix 'a/+'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments[1] + " " + c.Arguments.back());
        const auto run = Fleet(broker, c.Arguments);
        EXPECT_EQ(run.Exit, 1) << run.Err;
        // Looks for a characteristic part of the message, so that a case cannot pass by failing
        // for another reason.
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    }
    // A good one goes out and is seen, so none of the above did.
    const auto run = Fleet(broker, {"fleet", "--shop", "n1", "shuffle", "on"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    ASSERT_TRUE(commands.WaitOn(Topic("n1", "cmd"), "shuffle"));
    // Exactly one message on all the command topics: the good command, and nothing from the cases
    // before it.
    EXPECT_EQ(commands.All().size(), 1u);
    EXPECT_EQ(n1.Service.CommandsReceived(), std::vector<std::string>{"shu 1"});
}

TEST_F(FleetCtl, WatchPrintsEachChangeUntilInterrupted) {
    auto& w1 = AddShop("w1", {"north"});
    AddShop("w2", {"south"});
    const auto watch = CtlTest::StartCtl({"--broker", "127.0.0.1:" + std::to_string(broker.Port),
                                          "fleet", "watch", "--group", "north"},
                                         {{"SONVEX_BROKER_PREFIX", ""}});
    // Searches the whole output from its beginning, so each awaited text must be one that was not
    // printed before; 50% and "paused" are new values for that reason.
    const auto shows = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (watch->Out().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    // The state of the group's shops first, then each change.
    ASSERT_TRUE(shows("w1 online: yes\n")) << watch->Out() << watch->Err();
    ASSERT_TRUE(shows("w1 volume: 46%\n")) << watch->Out();
    ASSERT_EQ(w1.Service.Ctl({"vol", "50%"}).Exit, 0);
    ASSERT_TRUE(shows("w1 volume: 50%\n")) << watch->Out() << watch->Err();
    // This is w2, in the other group. It changes before w1 does, so its change is already under
    // way while the test waits for w1's lines, and the check for w2 below has something to catch.
    ASSERT_EQ(Shops[1]->Service.Ctl({"pause"}).Exit, 0);
    ASSERT_EQ(w1.Service.Ctl({"pause"}).Exit, 0);
    ASSERT_TRUE(shows("w1 state: paused\n")) << watch->Out();
    w1.StopLink(SIGKILL);
    ASSERT_TRUE(shows("w1 online: no\n")) << watch->Out();
    // Checked near the end, after the first state and three changes of w1 have been printed; w2's
    // name must not occur in any of it.
    EXPECT_EQ(watch->Out().find("w2"), std::string::npos) << watch->Out();
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(30s), 0) << watch->Err();
}

} // namespace
