// A shop with zones on a real Mosquitto: each zone's real service with a link of its own
// (SonvexLink --zone), speaking for the zone as SHOP/ZONE under the machine's one link.ini.
#include "Broker.h"
#include "Command.h"
#include "LinkedShop.h"
#include "Listener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using FleetTest::Broker;
using FleetTest::LinkedShop;
using FleetTest::Listener;
using FleetTest::ZonedShop;
using Json = nlohmann::json;

const std::string Prefix = "sonvex/v1/";

std::string Topic(const std::string& station, const std::string& leaf) {
    return Prefix + "shops/" + station + "/" + leaf;
}

std::string CommandJson(const std::string& id, const std::string& op,
                        const std::vector<std::string>& args = {}) {
    return Fleet::ComposeCommand({id, op, args, false, std::nullopt});
}

// Shop m1 in group north with the zones floor and cafe, their links up.
class Zones : public ::testing::Test {
protected:
    Zones() {
        for (const char* zone : {"floor", "cafe"}) {
            const auto& added = shop.AddZone(zone);
            EXPECT_TRUE(office.WaitOn(Topic(added.Name, "status"), "\"service\":true"))
                << added.LinkLog();
        }
    }

    LinkedShop& Floor() { return *shop.Zones[0]; }
    LinkedShop& Cafe() { return *shop.Zones[1]; }

    // The result of command `id` on `station`'s result topic.
    std::optional<Fleet::Result> ResultOf(const std::string& station, const std::string& id) {
        const auto message = office.WaitFor([&](const FleetTest::Received& m) {
            const auto result = Fleet::ParseResult(m.Payload);
            return m.Topic == Topic(station, "result") && result && result->Id == id;
        });
        return message ? Fleet::ParseResult(message->Payload) : std::nullopt;
    }

    Broker broker;
    Listener office{broker.Port, {Prefix + "shops/#"}};
    ZonedShop shop{broker.Port, "m1", {"north"}};
};

TEST_F(Zones, EachZoneHasItsOwnOnlineFlagStatusAndPlayHistory) {
    for (auto* zone : {&Floor(), &Cafe()}) {
        SCOPED_TRACE(zone->Name);
        ASSERT_TRUE(office.WaitOn(Topic(zone->Name, "online"), "1"));
        const auto status = Json::parse(office.On(Topic(zone->Name, "status")).back());
        EXPECT_EQ(status["shop"], "m1");
        EXPECT_EQ(status["zone"], zone->Name.substr(3));
        EXPECT_EQ(status["groups"], Json::array({"north"}));
        EXPECT_EQ(status["state"], "playing");
        // Each row of the zone's own history, with an id no other zone's row can have.
        const auto row = office.WaitOn(Topic(zone->Name, "played"));
        ASSERT_TRUE(row) << zone->LinkLog();
        const auto json = Json::parse(*row);
        EXPECT_EQ(json["shop"], "m1");
        EXPECT_EQ(json["zone"], zone->Name.substr(3));
        EXPECT_TRUE(json["id"].get<std::string>().starts_with(zone->Name + "/")) << *row;
    }
    EXPECT_NE(Floor().LinkLog().find("zone m1/floor on broker"), std::string::npos)
        << Floor().LinkLog();

    // A change in one zone shows in its status only.
    ASSERT_EQ(Floor().Service.Ctl({"pause"}).Exit, 0);
    ASSERT_TRUE(office.WaitOn(Topic("m1/floor", "status"), "\"state\":\"paused\""));
    for (const auto& status : office.On(Topic("m1/cafe", "status")))
        EXPECT_EQ(status.find("\"state\":\"paused\""), std::string::npos) << status;

    // A zone's link killed outright: the broker's last will marks that zone alone offline.
    Floor().StopLink(SIGKILL);
    ASSERT_TRUE(office.WaitOn(Topic("m1/floor", "online"), "0"));
    ASSERT_TRUE(office.Publish(Topic("m1/cafe", "cmd"), CommandJson("alive", "shuffle", {"on"})));
    ASSERT_TRUE(ResultOf("m1/cafe", "alive")) << Cafe().LinkLog();
    EXPECT_EQ(office.On(Topic("m1/cafe", "online")), std::vector<std::string>{"1"});
    // The zone's session outlived its link: what was sent meanwhile arrives when it returns.
    ASSERT_TRUE(office.Publish(Topic("m1/floor", "cmd"), CommandJson("kept", "play")));
    Floor().StartLink();
    const auto kept = ResultOf("m1/floor", "kept");
    ASSERT_TRUE(kept) << Floor().LinkLog();
    EXPECT_TRUE(kept->Ok) << kept->Reason;
    EXPECT_EQ(Cafe().Service.CommandsReceived(), std::vector<std::string>{"shu 1"});
    // Nothing speaks for the shop as a whole: it has no service of its own.
    for (const auto& message : office.All())
        EXPECT_TRUE(message.Topic.starts_with(Prefix + "shops/m1/floor/") ||
                    message.Topic.starts_with(Prefix + "shops/m1/cafe/"))
            << message.Topic;
}

TEST_F(Zones, ACommandReachesItsZoneAndAGroupCommandEveryZone) {
    ASSERT_TRUE(office.Publish(Topic("m1/floor", "cmd"), CommandJson("z-1", "vol", {"40%"})));
    const auto one = ResultOf("m1/floor", "z-1");
    ASSERT_TRUE(one) << Floor().LinkLog();
    EXPECT_TRUE(one->Ok) << one->Reason;
    EXPECT_EQ(Floor().Service.CommandsReceived(), std::vector<std::string>{"vol 26214"});
    EXPECT_TRUE(Cafe().Service.CommandsReceived().empty());

    ASSERT_TRUE(office.Publish(Prefix + "groups/north/cmd", CommandJson("z-2", "vol", {"20%"})));
    for (auto* zone : {&Floor(), &Cafe()}) {
        const auto result = ResultOf(zone->Name, "z-2");
        ASSERT_TRUE(result) << zone->LinkLog();
        EXPECT_TRUE(result->Ok) << result->Reason;
    }
    EXPECT_EQ(Floor().Service.CommandsReceived(),
              (std::vector<std::string>{"vol 26214", "vol 13107"}));
    EXPECT_EQ(Cafe().Service.CommandsReceived(), std::vector<std::string>{"vol 13107"});
    for (const auto& payload : office.On(Topic("m1/cafe", "result")))
        EXPECT_EQ(payload.find("z-1"), std::string::npos) << payload;

    // Each zone keeps the ids it took in its own directory, none in the machine's.
    const auto taken = TestSupport::ReadFile(Floor().Service.Root / "link-commands.txt");
    EXPECT_NE(taken.find("z-1"), std::string::npos) << taken;
    EXPECT_EQ(TestSupport::ReadFile(Cafe().Service.Root / "link-commands.txt").find("z-1"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(shop.Machine / "link-commands.txt"));
}

TEST(ZoneLink, AZoneItCannotFindIsNamedAndNothingIsPublished) {
    Broker broker;
    ZonedShop shop(broker.Port, "m2", {});
    Listener office(broker.Port, {Prefix + "#"});
    struct Case {
        std::string Zone;
        std::string Says;
    };
    const std::vector<Case> cases{
        {"../m1", "\"../m1\" is no zone name"},
        {"-x", "\"-x\" is no zone name"},
        {"nowhere", "no zone nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Zone);
        TestSupport::ChildProgram link(
            {FleetTest::LinkExecutable(), "--dir", shop.Machine.Path(), "--zone", c.Zone},
            {{"SONVEX_ZONES", shop.Root.Path()}});
        EXPECT_EQ(link.Wait(30s), 1) << link.Err();
        EXPECT_NE(link.Err().find(c.Says), std::string::npos) << link.Err();
    }
    // A mark of the test's own comes back alone: no link said anything before it.
    ASSERT_TRUE(office.Publish(Prefix + "mark", "end"));
    ASSERT_TRUE(office.WaitOn(Prefix + "mark", "end"));
    EXPECT_EQ(office.All().size(), 1u);
}

} // namespace
