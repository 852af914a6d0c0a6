// SonvexLink between a real Mosquitto and a real service: online flag and last will, status,
// commands by shop and by group with their results. The link runs four threads: under
// ThreadSanitizer too.
#include "Broker.h"
#include "Command.h"
#include "LineClient.h"
#include "LinkedShop.h"
#include "Listener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using FleetTest::Broker;
using FleetTest::LinkedShop;
using FleetTest::Listener;
using Json = nlohmann::json;

// Drives the link from outside: a test starts a broker and one or more shops, each with its
// service and link process, and a Listener plays the office that publishes commands and reads what
// the links report. Two views are compared, the messages on the broker and the lines the service
// received, so that an answer without an effect, or an effect without an answer, is noticed. The
// Listener keeps its messages, so a wait can be met by one that came earlier, and a test that
// expects a value a second time has to look at the order or the count. Checks that something did
// not happen come after a wait for a later event.
const std::string Prefix = "sonvex/v1/";

// Topic("north-1", "online") gives "sonvex/v1/shops/north-1/online". Group commands lie on another
// branch, "groups/<group>/cmd", and are put together from Prefix where they are published.
std::string Topic(const std::string& shop, const std::string& leaf) {
    return Prefix + "shops/" + shop + "/" + leaf;
}

// Builds well-formed commands only; a test that needs a broken payload writes the JSON out as
// text. Without `expires` the command carries no time limit.
std::string CommandJson(const std::string& id, const std::string& op,
                        const std::vector<std::string>& args = {},
                        std::optional<Fleet::WallTime> expires = std::nullopt) {
    return Fleet::ComposeCommand({id, op, args, false, expires});
}

// The result of command `id` on the shop's result topic.
std::optional<Fleet::Result> ResultOf(Listener& listener, const std::string& shop,
                                      const std::string& id) {
    // The predicate sees messages of other topics and other shops too, and a status payload need
    // not parse as a result, so the parsed value is tested before its Id is read.
    const auto message = listener.WaitFor([&](const FleetTest::Received& m) {
        const auto result = Fleet::ParseResult(m.Payload);
        return m.Topic == Topic(shop, "result") && result && result->Id == id;
    });
    // Empty means the wait timed out, 30 seconds by default. Callers assert on it before they
    // dereference.
    if (!message)
        return std::nullopt;
    return Fleet::ParseResult(message->Payload);
}

// Whole lines are compared, so "vol 26214" does not count a line that merely contains it. The cast
// turns the signed count into the unsigned type the tests compare with 1u.
std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(Link, SaysItIsOnlineWithItsStatusAndTheBrokerSaysWhenItIsGone) {
    // The order of declaration matters: the shop and the listener need the broker's port, and
    // destruction runs in reverse, so the broker is the last to go.
    Broker broker;
    LinkedShop shop(broker.Port, "north-1", {"north", "all"});
    Listener office(broker.Port, {Prefix + "shops/+/online", Prefix + "shops/+/status"});
    ASSERT_TRUE(office.WaitOn(Topic("north-1", "online"), "1")) << shop.LinkLog();
    const auto status = office.WaitOn(Topic("north-1", "status"), "\"service\":true");
    ASSERT_TRUE(status) << shop.LinkLog();
    const auto json = Json::parse(*status);
    EXPECT_EQ(json["state"], "playing");
    EXPECT_EQ(json["folder"], "Demo");
    EXPECT_EQ(json["track"], "01 First.wav");
    EXPECT_EQ(json["volume"], 30000);
    // The scale ends at 65535: 30000 / 65535 is 45.8 %, which is reported rounded to 46, not cut
    // to 45.
    EXPECT_EQ(json["volume_percent"], 46);
    EXPECT_EQ(json["output"], true);
    EXPECT_EQ(json["groups"], Json::array({"north", "all"}));
    EXPECT_EQ(json["hours"], "open");
    EXPECT_EQ(json["in_hours"], true);
    // The time of the last start depends on the run, so only its presence is checked.
    EXPECT_TRUE(json.contains("last_start")) << *status;
    EXPECT_FALSE(json["service_version"].get<std::string>().empty());

    // A change at the shop shows, and the status stays retained for whoever asks later.
    ASSERT_EQ(shop.Service.Ctl({"pause"}).Exit, 0);
    ASSERT_TRUE(office.WaitOn(Topic("north-1", "status"), "\"state\":\"paused\""));
    // This client subscribes after the change was published, so it can get the paused state only
    // as a retained message or from a later status.
    Listener later(broker.Port, {Prefix + "shops/+/status"});
    ASSERT_TRUE(later.WaitOn(Topic("north-1", "status"), "\"state\":\"paused\""));

    // Killed outright, it cannot say goodbye: the broker says it for it (the last will).
    shop.StopLink(SIGKILL);
    EXPECT_TRUE(office.WaitOn(Topic("north-1", "online"), "0"));
    // Started again, it is back; stopped cleanly, it says so itself.
    shop.StartLink();
    // The flag's history should read 1, 0, 1, 0. The waits below test its length as well as its
    // last value, because the "1" from the first start is still among the kept messages. They
    // ignore the message passed to them and look at the whole history.
    const auto back = [&] { return office.On(Topic("north-1", "online")); };
    ASSERT_TRUE(office.WaitFor(
        [&](const FleetTest::Received&) { return back().size() >= 3 && back().back() == "1"; }));
    shop.StopLink(SIGTERM);
    // No further time is given here: the link must have ended by the time StopLink returned, and
    // with status 0, which a process ended by a signal would not have.
    EXPECT_EQ(shop.Link->Wait(0ms), 0) << shop.LinkLog();
    ASSERT_TRUE(office.WaitFor(
        [&](const FleetTest::Received&) { return back().size() >= 4 && back().back() == "0"; }));
}

// The local date `days` from today, as a special day's key.
std::string LocalDate(int days) {
    // `days` may be negative. The result is the date in the machine's time zone, not in UTC, since
    // a shop's special days follow its local calendar.
    const std::time_t when = std::time(nullptr) + days * 86400;
    std::tm local{};
    ::localtime_r(&when, &local);
    // The date takes ten characters and the terminator, 11 bytes of the 16.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

TEST(Link, TodaysHoursInTheStatusAreASpecialDaysBeforeTheWeekdays) {
    Broker broker;
    LinkedShop shop(broker.Port, "d1", {});
    Listener office(broker.Port, {Prefix + "shops/+/status"});
    ASSERT_TRUE(office.WaitOn(Topic("d1", "status"), "\"hours\":\"open\"")) << shop.LinkLog();
    // A range around today, so the turn of midnight during the test changes nothing.
    const std::string days = LocalDate(-1) + ".." + LocalDate(1);
    // The command takes the hours as 0900-1400, while the status shows them as 09:00-14:00.
    // Whether it is in hours is not checked here, as that depends on the time of day the test
    // runs.
    ASSERT_EQ(shop.Service.Ctl({"dates", "add", days, "0900-1400;folder=Demo"}).Exit, 0);
    EXPECT_TRUE(office.WaitOn(Topic("d1", "status"), "\"hours\":\"09:00-14:00\""))
        << shop.LinkLog();
    // Adding the same range again replaces its entry, so one "del" further down is enough to bring
    // back the weekday's hours.
    ASSERT_EQ(shop.Service.Ctl({"dates", "add", days, "closed"}).Exit, 0);
    // A closed day is out of hours at whatever time the test runs, so here in_hours has one right
    // value.
    const auto shut = office.WaitOn(Topic("d1", "status"), "\"hours\":\"closed\"");
    ASSERT_TRUE(shut);
    EXPECT_EQ(Json::parse(*shut)["in_hours"], false) << *shut;
    ASSERT_EQ(shop.Service.Ctl({"dates", "del", days}).Exit, 0);
    // Open again after it was closed: the weekday's hours are back.
    const auto reopened = [&] {
        // "open" was already reported at the start, so finding it anywhere proves nothing. With a
        // history of open, 09:00-14:00, closed, open, the search begins at the first "closed" and
        // only the last entry can satisfy it.
        const auto said = office.On(Topic("d1", "status"));
        const auto has = [](const std::string& hours) {
            // `hours` is captured by copy because the inner lambda outlives the call to `has`,
            // whose parameter is a reference.
            return [hours](const std::string& payload) {
                return payload.find("\"hours\":\"" + hours + "\"") != std::string::npos;
            };
        };
        const auto closed = std::find_if(said.begin(), said.end(), has("closed"));
        return closed != said.end() && std::any_of(closed, said.end(), has("open"));
    };
    EXPECT_TRUE(office.WaitFor([&](const FleetTest::Received&) { return reopened(); }));
}

// A stream folder's state is in the status while one is chosen, so an office can tell a radio
// that plays on without track starts from a shop gone quiet.
TEST(Link, TheStatusSaysAStreamFoldersState) {
    Broker broker;
    // The last argument gives the service a folder Radio, into which the stream's address is
    // written before the folder is chosen.
    LinkedShop shop(broker.Port, "st1", {}, {}, {"Radio"});
    // A port where nothing listens: the stream falls back to Demo at once.
    std::ofstream(shop.Service.Root / "music/Radio/stream.url")
        << "http://127.0.0.1:" << TestSupport::FreePort() << "/radio\n";
    Listener office(broker.Port, {Prefix + "shops/+/status"});
    ASSERT_TRUE(office.WaitOn(Topic("st1", "status"), "\"service\":true")) << shop.LinkLog();
    const auto chosen = shop.Service.Ctl({"folder", "Radio"});
    ASSERT_EQ(chosen.Exit, 0) << chosen.Err << shop.Service.Server->Err();
    const auto fallback = office.WaitOn(Topic("st1", "status"), "\"stream\":\"fallback\"");
    ASSERT_TRUE(fallback) << shop.LinkLog();
    // The status names the folder that is playing, Demo, and not the chosen Radio; the "stream"
    // field is what shows that a stream was chosen.
    EXPECT_EQ(Json::parse(*fallback)["folder"], "Demo") << *fallback;
    ASSERT_EQ(shop.Service.Ctl({"folder", "Jazz"}).Exit, 0);
    const auto files = office.WaitOn(Topic("st1", "status"), "\"folder\":\"Jazz\"");
    ASSERT_TRUE(files) << shop.LinkLog();
    // For a folder of files the field is left out altogether, not set to some idle value, so a
    // reader must allow for its absence.
    EXPECT_FALSE(Json::parse(*files).contains("stream")) << *files;
}

TEST(Link, TheStatusSaysWhenTheServiceIsAway) {
    Broker broker;
    LinkedShop shop(broker.Port, "s1", {});
    Listener office(broker.Port, {Prefix + "shops/+/status"});
    ASSERT_TRUE(office.WaitOn(Topic("s1", "status"), "\"service\":true"));
    // Destroying the service's process leaves the link running, since it is a process of its own,
    // and it must report the loss by itself.
    shop.Service.Server.reset();
    ASSERT_TRUE(office.WaitOn(Topic("s1", "status"), "\"service\":false")) << shop.LinkLog();
    shop.Service.Restart();
    const auto count = office.On(Topic("s1", "status")).size();
    EXPECT_TRUE(office.WaitFor([&](const FleetTest::Received& m) {
        return m.Topic == Topic("s1", "status") && office.On(m.Topic).size() > count &&
               m.Payload.find("\"service\":true") != std::string::npos;
    }));
}

TEST(Link, ACommandByShopAndByGroupIsAppliedOnceAndAnswered) {
    Broker broker;
    LinkedShop north(broker.Port, "n1", {"north"});
    LinkedShop south(broker.Port, "s1", {"south"});
    Listener office(broker.Port, {Prefix + "shops/+/result", Prefix + "shops/+/status"});
    ASSERT_TRUE(office.WaitOn(Topic("n1", "status"), "\"service\":true")) << north.LinkLog();
    ASSERT_TRUE(office.WaitOn(Topic("s1", "status"), "\"service\":true")) << south.LinkLog();

    // One payload with one id is used for all the sends below. The id is what marks them as the
    // same command, whichever topic they come by.
    const auto volume = CommandJson("v-1", "vol", {"40%"});
    // The same command by the shop's topic, by its group's, and sent again.
    ASSERT_TRUE(office.Publish(Topic("n1", "cmd"), volume));
    ASSERT_TRUE(office.Publish(Prefix + "groups/north/cmd", volume));
    ASSERT_TRUE(office.Publish(Topic("n1", "cmd"), volume));
    const auto result = ResultOf(office, "n1", "v-1");
    ASSERT_TRUE(result) << north.LinkLog();
    EXPECT_TRUE(result->Ok) << result->Reason;
    // 40 % of 65535 is 26214, the same number the service gets in its "vol" line below.
    EXPECT_TRUE(office.WaitOn(Topic("n1", "status"), "\"volume\":26214"));

    // A later command to the group shows the first was taken once: one result, one line.
    ASSERT_TRUE(office.Publish(Prefix + "groups/north/cmd", CommandJson("v-2", "next")));
    ASSERT_TRUE(ResultOf(office, "n1", "v-2"));
    std::size_t results = 0;
    // The parsed result is dereferenced unchecked, so this relies on each payload on the result
    // topic being a valid result.
    for (const auto& payload : office.On(Topic("n1", "result")))
        results += Fleet::ParseResult(payload)->Id == "v-1" ? 1 : 0;
    EXPECT_EQ(results, 1u);
    EXPECT_EQ(Count(north.Service.CommandsReceived(), "vol 26214"), 1u);
    // The other group heard nothing.
    EXPECT_TRUE(office.On(Topic("s1", "result")).empty());
    // South's link was seen up before the commands were sent, so the silence here is not that of a
    // shop still starting.
    EXPECT_TRUE(south.Service.CommandsReceived().empty());

    // A command published retained is taken when it is sent, and not again when the broker
    // hands it out anew at the next subscription.
    ASSERT_TRUE(office.Publish(Topic("n1", "cmd"), CommandJson("kept", "shuffle", {"on"}), true));
    ASSERT_TRUE(ResultOf(office, "n1", "kept"));

    // Once only across a restart of the link too: the ids are kept on disk.
    north.StopLink();
    // The new link subscribes again, which makes the broker hand out the retained "kept" once
    // more.
    north.StartLink();
    ASSERT_TRUE(office.Publish(Topic("n1", "cmd"), volume));
    ASSERT_TRUE(office.Publish(Topic("n1", "cmd"), CommandJson("v-3", "prev")));
    // Sent after the repeated "v-1", so once "v-3" is answered the counts below can be taken.
    ASSERT_TRUE(ResultOf(office, "n1", "v-3")) << north.LinkLog();
    EXPECT_EQ(Count(north.Service.CommandsReceived(), "vol 26214"), 1u);
    // "shuffle on" reaches the service as "shu 1".
    EXPECT_EQ(Count(north.Service.CommandsReceived(), "shu 1"), 1u);
    // The id of "kept" had been taken before, so the count alone could not tell why it was
    // dropped. The log line shows that it was for being retained.
    EXPECT_NE(north.LinkLog().find("retained message on " + Topic("n1", "cmd") + " is not taken"),
              std::string::npos)
        << north.LinkLog();
}

TEST(Link, RefusedCommandsChangeNothingAndSayWhy) {
    Broker broker;
    LinkedShop shop(broker.Port, "r1", {});
    Listener office(broker.Port, {Prefix + "shops/+/result", Prefix + "shops/+/status"});
    ASSERT_TRUE(office.WaitOn(Topic("r1", "status"), "\"service\":true")) << shop.LinkLog();
    const auto past = std::chrono::system_clock::now() - 1h;
    // An empty Id stands for a payload from which no id can be read; its result carries an empty
    // id. Reason is a part of the text expected, not the whole.
    struct Case {
        std::string Id;
        std::string Payload;
        std::string Reason;
    };
    // "c2" lies above the volume's upper end of 65535, "c4" has a second command behind a line
    // break, and "c7" gives a number where arguments must be text. "c6" is a known command, but
    // one that only reads.
    const std::vector<Case> cases{
        {"", "{not json", "no JSON object"},
        {"", R"({"op":"play"})", "no usable \"id\""},
        {"c1", CommandJson("c1", "dance"), "dance"},
        {"c2", CommandJson("c2", "vol", {"70000"}), "70000"},
        {"c3", CommandJson("c3", "folder", {"Nowhere"}), "no folder 'Nowhere'"},
        {"c4", CommandJson("c4", "folder", {"Jazz\r\nvol 0"}), "line break"},
        {"c5", CommandJson("c5", "stop", {}, past), "expired"},
        {"c6", CommandJson("c6", "history"), "changes nothing"},
        {"c7", R"({"id":"c7","op":"vol","args":[40]})", "other than text"},
        {"c8", R"({"id":"c8","op":"stop","expires":"tomorrow"})", "ISO 8601"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Payload);
        ASSERT_TRUE(office.Publish(Topic("r1", "cmd"), c.Payload));
        // The first two cases share the empty id, so the id alone would let the second be met by
        // the first one's answer. The reason tells them apart.
        const auto result = office.WaitFor([&](const FleetTest::Received& m) {
            const auto r = Fleet::ParseResult(m.Payload);
            return m.Topic == Topic("r1", "result") && r && r->Id == c.Id &&
                   r->Reason.find(c.Reason) != std::string::npos;
        });
        ASSERT_TRUE(result) << shop.LinkLog();
        EXPECT_FALSE(Fleet::ParseResult(result->Payload)->Ok);
    }
    // All the refusals must come from the link itself: not one line went on to the service.
    EXPECT_TRUE(shop.Service.CommandsReceived().empty());
    const auto state = shop.Service.Ctl({"--json", "status"});
    EXPECT_NE(state.Out.find("\"state\":\"playing\""), std::string::npos) << state.Out;
}

TEST(Link, CommandsSentWhileTheLinkIsAwayArriveWhenItReturnsUnlessExpired) {
    Broker broker;
    LinkedShop shop(broker.Port, "q1", {"all"});
    Listener office(broker.Port, {Prefix + "shops/+/result", Prefix + "shops/+/online"});
    ASSERT_TRUE(office.WaitOn(Topic("q1", "online"), "1")) << shop.LinkLog();
    shop.StopLink(SIGKILL);
    // Waiting for the "0" makes sure the broker has noticed the loss, so that the commands are
    // published to an absent link and have to be queued.
    ASSERT_TRUE(office.WaitOn(Topic("q1", "online"), "0"));

    // Both expiry times count from this one moment. "soon" ends after 2 s and the sleep lasts 3 s,
    // while "later" has an hour and is still good.
    const auto now = std::chrono::system_clock::now();
    ASSERT_TRUE(
        office.Publish(Topic("q1", "cmd"), CommandJson("later", "shuffle", {"on"}, now + 1h)));
    ASSERT_TRUE(
        office.Publish(Prefix + "groups/all/cmd", CommandJson("soon", "pause", {}, now + 2s)));
    std::this_thread::sleep_for(3s); // "soon" expires while the shop is away
    shop.StartLink();
    const auto later = ResultOf(office, "q1", "later");
    ASSERT_TRUE(later) << shop.LinkLog();
    EXPECT_TRUE(later->Ok) << later->Reason;
    const auto soon = ResultOf(office, "q1", "soon");
    ASSERT_TRUE(soon);
    // An expired command is answered as well, so an office learns that it came too late rather
    // than hearing nothing.
    EXPECT_FALSE(soon->Ok);
    EXPECT_NE(soon->Reason.find("expired"), std::string::npos);
    // The exact list shows both halves: "later" was applied once, and the expired pause did not
    // reach the service.
    EXPECT_EQ(shop.Service.CommandsReceived(), std::vector<std::string>{"shu 1"});
}

TEST(Link, WithoutABrokerItSaysSoAndTheServicePlaysAsBefore) {
    CtlTest::Shop service;
    // An empty text writes no file, so the case without a link.ini has to run first: the later
    // ones leave theirs in the directory for the next to overwrite.
    const auto run = [&](const std::string& linkIni) {
        if (!linkIni.empty())
            TestSupport::WriteFile(service.Root / "link.ini", linkIni);
        TestSupport::ChildProgram link({FleetTest::LinkExecutable(), "--dir", service.Root.Path()});
        const auto status = link.Wait(30s);
        return std::make_pair(status, link.Err());
    };
    struct Case {
        std::string LinkIni;
        int Status;
        std::string Says;
    };
    // Status 0 goes with a link that is not set up, by no file or no broker, and 1 with a setting
    // that is there but unusable, such as port 99999.
    const std::vector<Case> cases{
        {"", 0, "no " + service.Root.Path() + "/link.ini"},
        {"[LINK]\nshop=a\n", 0, "names no broker="},
        {"[LINK]\nbroker=127.0.0.1:99999\n", 1, "not in 1..65535"},
        {"[LINK]\nbroker=127.0.0.1\nshop=a/b\n", 1, "shop=a/b"},
        {"[LINK]\nbroker=127.0.0.1\nshop=a\ngroups=x,#\n", 1, "'#'"},
        {"[LINK]\nbroker=127.0.0.1\nshop=a\nprefix=a/+/b\n", 1, "prefix="},
        {"[LINK]\nbroker=127.0.0.1\nshop=a\npassword_file=/nonexistent\n", 1, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.LinkIni);
        const auto [status, err] = run(c.LinkIni);
        EXPECT_EQ(status, c.Status) << err;
        EXPECT_NE(err.find(c.Says), std::string::npos) << err;
    }
    EXPECT_TRUE(service.CommandsReceived().empty());
}

TEST(Link, APasswordFileOthersCanReadIsRefusedAndThePasswordNeverLogged) {
    CtlTest::Shop service;
    const auto file = service.Root / "broker.secret";
    TestSupport::WriteFile(file, "s3cret-Passw0rd\n");
    ::chmod(file.c_str(), 0644);
    TestSupport::WriteFile(service.Root / "link.ini",
                           "[LINK]\nbroker=127.0.0.1:1\nshop=a\nusername=a\npassword_file=" + file +
                               "\n");
    TestSupport::ChildProgram refused({FleetTest::LinkExecutable(), "--dir", service.Root.Path()});
    EXPECT_EQ(refused.Wait(30s), 1);
    EXPECT_NE(refused.Err().find("chmod 600"), std::string::npos) << refused.Err();
    // Readable by its owner alone, it is taken; the link runs (no broker on port 1) and its
    // log never shows the password.
    ::chmod(file.c_str(), 0600);
    // The same link.ini is used again; only the file's mode has changed since the refusal.
    TestSupport::ChildProgram taken({FleetTest::LinkExecutable(), "--dir", service.Root.Path()});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (taken.Err().find("not reached") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    // An unreachable broker does not end the link: it goes on running until it is told to stop.
    EXPECT_TRUE(taken.Running());
    taken.Signal(SIGTERM);
    EXPECT_EQ(taken.Wait(30s), 0) << taken.Err();
    // The loop above also ends at its deadline, so the text is checked again here; otherwise the
    // search for the password could pass on an empty log.
    EXPECT_NE(taken.Err().find("not reached"), std::string::npos) << taken.Err();
    // Only the beginning of the password is searched for, so a log that showed it in part would
    // fail too.
    EXPECT_EQ(taken.Err().find("s3cret"), std::string::npos);
}

} // namespace
