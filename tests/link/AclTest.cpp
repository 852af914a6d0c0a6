// A chain's broker with one account per shop and an ACL: a shop may write only under its own
// topics, so one shop's account cannot command another, nor another shop's zones.
#include "Broker.h"
#include "ChildProgram.h"
#include "Command.h"
#include "LinkedShop.h"
#include "Listener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using FleetTest::Broker;
using FleetTest::LinkedShop;
using FleetTest::Listener;

// The accounts (name and password) and the ACL as the README shows them.
class SecuredChain {
public:
    SecuredChain() {
        const auto passwords = Files / "passwords";
        // Without its -c option mosquitto_passwd adds to an existing file, so an empty one has to
        // be there first.
        TestSupport::WriteFile(passwords, "");
        for (const auto& [user, password] : Accounts) {
            TestSupport::ChildProgram add({"mosquitto_passwd", "-b", passwords, user, password});
            EXPECT_EQ(add.Wait(30s), 0) << add.Err();
        }
        // Mosquitto puts the account's name in place of %u, so an account's name must equal its
        // shop's name in the topics. The + stands for one level, which lets shopa read
        // shops/shopa/floor/cmd, a zone's commands. Groups do not follow from the account's name,
        // so the right to read north is given to both shops by name.
        TestSupport::WriteFile(Files / "acl", "user office\n"
                                              "topic readwrite sonvex/v1/#\n"
                                              "\n"
                                              "user shopa\n"
                                              "topic read sonvex/v1/groups/north/cmd\n"
                                              "\n"
                                              "user shopb\n"
                                              "topic read sonvex/v1/groups/north/cmd\n"
                                              "\n"
                                              "pattern write sonvex/v1/shops/%u/#\n"
                                              "pattern read sonvex/v1/shops/%u/cmd\n"
                                              "pattern read sonvex/v1/shops/%u/history/ask\n"
                                              "pattern read sonvex/v1/shops/%u/+/cmd\n"
                                              "pattern read sonvex/v1/shops/%u/+/history/ask\n");
        // Started last, since its configuration names the two files written above.
        Server = std::make_unique<Broker>("password_file " + passwords + "\nacl_file " +
                                          (Files / "acl") + "\n");
    }

    // link.ini lines that sign `shop` in with its own password file.
    std::string SignIn(const std::string& shop) {
        const auto file = Files / (shop + ".password");
        TestSupport::WriteFile(file, Accounts.at(shop) + "\n");
        ::chmod(file.c_str(), 0600);
        return "username=" + shop + "\npassword_file=" + file + "\n";
    }

    // Declared before Server and so destroyed after it: the broker's files outlast the broker.
    TestSupport::TempDir Files;
    // The keys serve both as sign-in names and as the shop names that %u stands for; SignIn throws
    // for a name that is not here.
    std::map<std::string, std::string> Accounts{
        {"office", "office-pw-1"}, {"shopa", "shopa-pw-2"}, {"shopb", "shopb-pw-3"}};
    std::unique_ptr<Broker> Server;
};

// Sends three forbidden messages from shopa's account, then a permitted one from the office, and
// takes the arrival of the permitted one's results as the moment to look for traces of the others.
TEST(Acl, AShopsAccountCannotCommandAnotherShop) {
    SecuredChain chain;
    const auto port = chain.Server->Port;
    LinkedShop a(port, "shopa", {"north"}, chain.SignIn("shopa"));
    LinkedShop b(port, "shopb", {"north"}, chain.SignIn("shopb"));
    Listener office(port, {"sonvex/v1/shops/+/result", "sonvex/v1/shops/+/status"}, "office",
                    chain.Accounts.at("office"));
    // Both services are seen running through their links before anything is sent, so a missing
    // result later cannot be blamed on a slow start.
    ASSERT_TRUE(office.WaitOn("sonvex/v1/shops/shopa/status", "\"service\":true")) << a.LinkLog();
    ASSERT_TRUE(office.WaitOn("sonvex/v1/shops/shopb/status", "\"service\":true")) << b.LinkLog();

    // Shop a's account tries to stop shop b, to command b's group and to forge b's status.
    Listener intruder(port, {}, "shopa", chain.Accounts.at("shopa"));
    // The constructor returns even when it could not connect, and messages that were not sent at
    // all would prove nothing about the ACL.
    ASSERT_TRUE(intruder.Client.Connected());
    // What Publish returns is not checked: a broker may acknowledge a QoS 1 message that its ACL
    // drops, so the test looks for effects at the receivers instead.
    intruder.Publish("sonvex/v1/shops/shopb/cmd",
                     Fleet::ComposeCommand({"evil-1", "stop", {}, false, std::nullopt}));
    intruder.Publish("sonvex/v1/groups/north/cmd",
                     Fleet::ComposeCommand({"evil-2", "stop", {}, false, std::nullopt}));
    // Retained, so if it were accepted it would also take the place of the status kept for shopb;
    // the office's subscription to shops/+/status would show it.
    intruder.Publish("sonvex/v1/shops/shopb/status", R"({"shop":"shopb","forged":true})", true);
    // The office may: its command, sent after, arrives after the refused ones would have.
    ASSERT_TRUE(
        office.Publish("sonvex/v1/groups/north/cmd",
                       Fleet::ComposeCommand({"good-1", "vol", {"20%"}, false, std::nullopt})));
    for (const char* shop : {"shopa", "shopb"})
        ASSERT_TRUE(office.WaitOn("sonvex/v1/shops/" + std::string(shop) + "/result", "good-1"))
            << shop;
    // Results carry the id of their command, as good-1 shows, so an evil command that was carried
    // out would appear here by its id.
    for (const auto& message : office.All()) {
        EXPECT_EQ(message.Payload.find("evil"), std::string::npos) << message.Topic;
        EXPECT_EQ(message.Payload.find("forged"), std::string::npos) << message.Topic;
    }
    // 20% of the full scale 65535 is 13107. The whole list is compared, so a stop that got through
    // would fail the test as well.
    EXPECT_EQ(b.Service.CommandsReceived(), std::vector<std::string>{"vol 13107"});
    EXPECT_EQ(a.Service.CommandsReceived(), std::vector<std::string>{"vol 13107"});

    // A wrong password is refused by the broker: the link keeps trying and says why.
    const auto wrong = chain.Files / "wrong.password";
    // The real password with "not-" in front, so the last check of this test, which searches the
    // log for the real one, would also find this one written out.
    TestSupport::WriteFile(wrong, "not-" + chain.Accounts.at("shopb") + "\n");
    ::chmod(wrong.c_str(), 0600);
    LinkedShop c(port, "shopb-2", {}, "username=shopb\npassword_file=" + wrong + "\n");
    // The link goes on trying and gives no event to wait for, so its log is polled until the
    // refusal shows or 30 s are over.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (c.LinkLog().find("refused") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(c.LinkLog().find("refused"), std::string::npos) << c.LinkLog();
    EXPECT_EQ(c.LinkLog().find("shopb-pw-3"), std::string::npos);
}

// A zone's link signs in with its shop's account: it hears its own commands, and another
// shop's account cannot command it.
TEST(Acl, AZoneUsesItsShopsAccountAndOtherShopsCannotCommandIt) {
    SecuredChain chain;
    const auto port = chain.Server->Port;
    // The sign-in lines go into the machine's link.ini, which the zone's link reads too, so the
    // zone needs no account of its own.
    FleetTest::ZonedShop a(port, "shopa", {"north"}, chain.SignIn("shopa"));
    const auto& floor = a.AddZone("floor");
    // With # the office hears the cmd topics as well as status and results, so it would see a
    // forbidden command even if no link acted on it.
    Listener office(port, {"sonvex/v1/shops/#"}, "office", chain.Accounts.at("office"));
    ASSERT_TRUE(office.WaitOn("sonvex/v1/shops/shopa/floor/status", "\"service\":true"))
        << floor.LinkLog();

    // The pattern lets shopb write below shops/shopb/, which does not cover a topic below
    // shops/shopa/.
    Listener intruder(port, {}, "shopb", chain.Accounts.at("shopb"));
    ASSERT_TRUE(intruder.Client.Connected());
    intruder.Publish("sonvex/v1/shops/shopa/floor/cmd",
                     Fleet::ComposeCommand({"evil-z", "stop", {}, false, std::nullopt}));
    ASSERT_TRUE(
        office.Publish("sonvex/v1/shops/shopa/floor/cmd",
                       Fleet::ComposeCommand({"good-z", "vol", {"20%"}, false, std::nullopt})));
    // A group's command has a topic outside shops/, which the zone's link can read through the
    // line for north in shopa's part of the ACL.
    ASSERT_TRUE(
        office.Publish("sonvex/v1/groups/north/cmd",
                       Fleet::ComposeCommand({"good-g", "shuffle", {"on"}, false, std::nullopt})));
    ASSERT_TRUE(office.WaitOn("sonvex/v1/shops/shopa/floor/result", "good-z")) << floor.LinkLog();
    ASSERT_TRUE(office.WaitOn("sonvex/v1/shops/shopa/floor/result", "good-g")) << floor.LinkLog();
    for (const auto& message : office.All())
        EXPECT_EQ(message.Payload.find("evil"), std::string::npos) << message.Topic;
    // The order counts too: the volume was sent to the zone and acknowledged by the broker before
    // the shuffle went to the group.
    EXPECT_EQ(floor.Service.CommandsReceived(), (std::vector<std::string>{"vol 13107", "shu 1"}));
}

} // namespace
