#include "CtlFixture.h"
#include "LineClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

namespace {

using namespace std::chrono_literals;

struct Case {
    const char* Name;
    bool Json;
    std::string Ready;    // the last line of the state printed at the start
    std::string Expected; // what follows the changes made by another client
};

// Test names show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.Name;
}

class WatchTest : public ::testing::TestWithParam<Case> {};

// watch prints the state, then each change another client makes, once, and ends with status 0
// on SIGINT.
TEST_P(WatchTest, PrintsAnotherClientsChangesUntilInterrupted) {
    const auto& c = GetParam();
    CtlTest::Shop shop;
    // Playing before the watch starts, so its first state is whole and the start of playback
    // is no change it reports.
    TestSupport::LineClient other(shop.Port);
    ASSERT_FALSE(other.ReadUntilLine("trs ply", 20s).empty());
    std::vector<std::string> arguments{"-p", std::to_string(shop.Port), "watch"};
    if (c.Json)
        arguments.insert(arguments.begin(), "--json");
    auto watch = CtlTest::StartCtl(arguments);
    ASSERT_TRUE(
        TestSupport::WaitFor([&] { return watch->Out().find(c.Ready) != std::string::npos; }, 20s))
        << watch->Out() << watch->Err();
    const auto start = watch->Out();

    // Another client connects (the service repeats folder, shuffle and state to every client:
    // no change), then changes shuffle, volume and the schedule.
    TestSupport::LineClient another(shop.Port);
    ASSERT_FALSE(another.ReadUntilLine("trs ply", 20s).empty());
    // One at a time: the mailbox runs waiting commands in slot order, not in order of arrival.
    for (const auto* command : {"shu 1", "vol 12345", "sha 312001300Jazz", "shd 0"}) {
        other.Send(command);
        ASSERT_FALSE(other.ReadUntilLine(command, 20s).empty());
    }
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return watch->Out().size() >= start.size() + c.Expected.size(); }, 20s))
        << watch->Out();
    EXPECT_TRUE(watch->Running());
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(20s), 0) << watch->Err();
    EXPECT_EQ(watch->Out().substr(start.size()), c.Expected);
    EXPECT_EQ(watch->Err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchTest,
    ::testing::Values(
        Case{"Text", false,
             "volume: 30000 (46%)\nstate: playing\ntrack: 01 First.wav\nfolder: Demo\n"
             "shuffle: off\n",
             "shuffle: on\nvolume: 12345 (19%)\n"
             "schedule added: #0  Wed 12:00-13:00  Jazz\n"
             "schedule deleted: #0  Wed 12:00-13:00  Jazz\n"},
        Case{"Json", true,
             R"({"event":"volume","volume":30000,"percent":46})"
             "\n"
             R"({"event":"state","state":"playing"})"
             "\n"
             R"({"event":"track","track":"01 First.wav"})"
             "\n"
             R"({"event":"folder","folder":"Demo"})"
             "\n"
             R"({"event":"shuffle","shuffle":false})"
             "\n",
             R"({"event":"shuffle","shuffle":true})"
             "\n"
             R"({"event":"volume","volume":12345,"percent":19})"
             "\n"
             R"({"event":"schedule_added","entry":{"index":0,"day":"wed","from":"12:00",)"
             R"("to":"13:00","folder":"Jazz"}})"
             "\n"
             R"({"event":"schedule_deleted","entry":{"index":0,"day":"wed","from":"12:00",)"
             R"("to":"13:00","folder":"Jazz"}})"
             "\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
