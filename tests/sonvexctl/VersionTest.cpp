/*
 * Compares the version compiled into the tests with what sonvexctl and the server print for
 * --version and with what status reports, as text and as JSON.
 */
#include "Version.h"
#include "CtlFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// Each program says the one version of the build, and status names the service's and its own.
TEST(Version, EveryProgramAndStatusSayTheBuildsVersion) {
    const std::string version(Protocol::Version);
    // An empty version would let the comparisons below pass with nothing after the program's name.
    ASSERT_FALSE(version.empty());
    auto run = CtlTest::RunCtl({"--version"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, "sonvexctl " + version + "\n");

    TestSupport::ChildProgram server({TestSupport::ServerExecutable(), "--version"});
    EXPECT_EQ(server.Wait(30s), 0) << server.Err();
    EXPECT_EQ(server.Out(), "SonvexServer " + version + "\n");

    CtlTest::Shop shop;
    run = shop.Ctl({"status"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    // The leading line break pins the match to the start of a line.
    EXPECT_NE(run.Out.find("\nversion: service " + version + ", sonvexctl " + version + "\n"),
              std::string::npos)
        << run.Out;
    run = shop.Ctl({"--json", "status"});
    EXPECT_EQ(shop.Canonical(run.Out, {"service_version", "sonvexctl_version"}),
              R"({"service_version": ")" + version + R"(", "sonvexctl_version": ")" + version +
                  "\"}\n");
}

} // namespace
