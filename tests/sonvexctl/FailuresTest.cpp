#include "CtlFixture.h"
#include "LineClient.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

TEST(Failures, NoServiceOnThePortEndsWithTwo) {
    const auto port = std::to_string(TestSupport::FreePort());
    for (const auto& command : {"status", "next", "watch"}) {
        const auto run = CtlTest::RunCtl({"-p", port, command});
        EXPECT_EQ(run.Exit, 2) << command;
        EXPECT_NE(run.Err.find("cannot reach the service at 127.0.0.1:" + port), std::string::npos)
            << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    const auto run = CtlTest::RunCtl({"-h", "no-such-host.invalid", "-p", port, "status"});
    EXPECT_EQ(run.Exit, 2);
    EXPECT_NE(run.Err.find("cannot reach the service at no-such-host.invalid"), std::string::npos)
        << run.Err;
}

// The service refuses a folder without tracks and tells the sender why: sonvexctl says so at
// once with status 1, and the folder has not changed.
TEST(Failures, AChangeTheServiceRefusesEndsWithOneAndItsReason) {
    CtlTest::Shop shop;
    const auto run = shop.Ctl({"-t", "20", "folder", "Empty"});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("fcu Empty: в папке нет файлов: "
                           "Empty"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Out, "");
    const auto status = shop.Ctl({"status"});
    EXPECT_EQ(status.Exit, 0) << status.Err;
    EXPECT_NE(status.Out.find("folder: Demo\n"), std::string::npos) << status.Out;
}

// The service checks an announcement's file before it takes it: a missing one, a folder, or one
// under a download's temporary name, is refused at once with the reason, and nothing is added.
TEST(Failures, AnAnnouncementWithoutItsFileIsRefusedAtOnce) {
    CtlTest::Shop shop;
    TestSupport::MakeDirectory(shop.Root / "announcements/folder.wav");
    TestSupport::WriteWav(shop.Root / "announcements/sale.wav.part", 500);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"missing.wav", "нет файла в папке announcements: missing.wav"},
        {"folder.wav", "это не файл: announcements/folder.wav"},
        {"sale.wav.part", "временное имя, такой файл не играется: announcements/sale.wav.part"}};
    for (const auto& [file, reason] : cases) {
        const auto run = shop.Ctl({"-t", "20", "announce", "add", "x", "file=" + file, "at=10:00"});
        EXPECT_EQ(run.Exit, 1) << file;
        EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    const auto list = shop.Ctl({"announce"});
    EXPECT_EQ(list.Exit, 0) << list.Err;
    EXPECT_EQ(list.Out.find("x:"), std::string::npos) << list.Out;
}

// A watch outlives a restart of the service: it says the connection is lost, reconnects once
// the service is back, prints the state again and goes on until interrupted.
TEST(Failures, AWatchReconnectsAfterTheServiceRestarts) {
    CtlTest::Shop shop;
    auto watch = CtlTest::StartCtl({"-p", std::to_string(shop.Port), "watch"});
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return watch->Out().find("shuffle: off") != std::string::npos; }, 20s))
        << watch->Err();
    shop.Server->Signal(SIGTERM);
    ASSERT_TRUE(shop.Server->Wait(20s));
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return watch->Out().find("connection: lost (") != std::string::npos; }, 20s))
        << watch->Out() << watch->Err();
    EXPECT_TRUE(watch->Running());
    shop.Restart();
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] {
            const auto out = watch->Out();
            const auto back = out.find("connection: back\n");
            return back != std::string::npos && out.find("shuffle: off", back) != std::string::npos;
        },
        30s))
        << watch->Out() << watch->Err();
    // Changes after the return are reported.
    ASSERT_EQ(shop.Ctl({"shuffle", "on"}).Exit, 0);
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return watch->Out().find("shuffle: on\n") != std::string::npos; }, 20s))
        << watch->Out();
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(20s), 0) << watch->Err();
}

} // namespace
