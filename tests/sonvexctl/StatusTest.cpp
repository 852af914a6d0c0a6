#include "CtlFixture.h"
#include "LineClient.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The service should play but cannot be heard: status says so and why, and ends with 4, so a
// script that checks the shop needs nothing else; paused, nothing should be heard: 0.
TEST(Status, ALostOutputWhileItShouldPlayEndsWithFour) {
    CtlTest::Shop shop({}, {}, "nosuchsinkelement");
    TestSupport::LineClient client(shop.Port);
    ASSERT_FALSE(
        client.ReadUntil([](const std::string& line) { return line.starts_with("out lost"); }, 20s)
            .empty());

    auto run = shop.Ctl({"status"});
    EXPECT_EQ(run.Exit, 4) << run.Err;
    EXPECT_NE(run.Out.find("state: playing\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("output: lost: "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("nosuchsinkelement"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("sound output is lost"), std::string::npos) << run.Err;

    run = shop.Ctl({"--json", "status"});
    EXPECT_EQ(run.Exit, 4) << run.Err;
    EXPECT_EQ(shop.Canonical(run.Out, {"state", "output"}),
              R"({"output": "lost", "state": "playing"})"
              "\n");
    EXPECT_NE(run.Out.find(R"("output_problem":")"), std::string::npos) << run.Out;

    ASSERT_EQ(shop.Ctl({"pause"}).Exit, 0);
    run = shop.Ctl({"status"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Out.find("state: paused\n"), std::string::npos) << run.Out;
}

} // namespace
