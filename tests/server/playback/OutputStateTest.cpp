// What clients and the log are told while the service would play but cannot be heard, and what
// it does with a playlist folder that has no tracks yet.
#include "DirectoryList.h"
#include "HistoryService.h"
#include "ServiceFixture.h"
#include "Wav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

using namespace TestSupport;
using ::testing::HasSubstr;

namespace {

bool Starts(const std::string& line, std::string_view start) {
    return line.rfind(start, 0) == 0;
}

} // namespace

TEST(OutputState, EveryClientIsToldTheOutputIsMissingAndWhyAndTheLogSaysWhy) {
    ServiceFixture service;
    service.Output = "nosuchsinkelement";
    service.WriteDefault(5000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    const auto lines = client.ReadUntil([](const auto& line) { return Starts(line, "out "); });
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), HasSubstr("out lost "));
    EXPECT_THAT(lines.back(), HasSubstr("nosuchsinkelement"));
    EXPECT_TRUE(
        WaitFor([&] { return service.CountLogStarting("нет звукового выхода, жду его: ") == 1; }));
    // A client that comes later is told as it connects, after the rest of the state.
    LineClient late(service.Port);
    late.ReadUntilLine("trs ply");
    EXPECT_EQ(late.ReadUntil([](const auto& line) { return Starts(line, "out "); }).back(),
              lines.back());
}

// Nothing heard, nothing played: while the output is missing, neither the first track nor one
// a client skips to is recorded as started.
TEST(OutputState, NoTrackCountsAsStartedWhileTheOutputIsMissing) {
    ServiceFixture service;
    service.Output = "nosuchsinkelement";
    service.WriteDefault(5000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    ASSERT_TRUE(
        WaitFor([&] { return service.CountLogStarting("нет звукового выхода, жду его: ") == 1; }));
    client.Send("trn ");
    ASSERT_FALSE(client.ReadUntil([](const auto& line) { return Starts(line, "tra "); }).empty());
    ASSERT_TRUE(service.Stop());

    std::size_t starts = 0;
    for (const auto& name : Platform::ListDirectory(service / "history"))
        for (const auto& record : HistoryRecords(service / ("history/" + name)))
            starts += record.size() > 1 && record[1] == "старт";
    EXPECT_EQ(starts, 0u);
}

TEST(OutputState, AWorkingOutputIsNeverReportedMissing) {
    ServiceFixture service;
    service.WriteDefault(5000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    for (const auto& line : client.Drain(1000ms))
        EXPECT_FALSE(Starts(line, "out ")) << line;
}

// A fresh install whose music is not copied yet is up and reachable, and plays once the
// tracks are there.
TEST(EmptyFolder, TheServiceStartsStoppedWaitsForTracksAndPlaysOnceTheyAppear) {
    ServiceFixture service;
    service.WriteSettings("main");
    service.WriteEmptyShedule();
    MakeDirectory(service / "music");
    MakeDirectory(service / "music/main");
    ASSERT_TRUE(service.Start());
    EXPECT_TRUE(service.WaitForLog("в папке music/main нет треков: жду, пока они появятся"));
    EXPECT_EQ(service.CountLog("не удалось инициализировать звуковое устройство"), 0u);
    LineClient client(service.Port);
    client.ReadUntilLine("trs sto");
    client.Send("trs ply");
    client.ReadUntilLine("rej trs ply: в папке music/main нет треков");

    // Written under a hidden name and renamed, as a copy or a sync engine finishes a file.
    WriteWav(service / "music/main/.a.wav.part", 30000);
    ASSERT_EQ(std::rename((service / "music/main/.a.wav.part").c_str(),
                          (service / "music/main/a.wav").c_str()),
              0);
    client.ReadUntilLine("tra a.wav");
    client.ReadUntilLine("trs ply");
    EXPECT_TRUE(service.WaitForLog("в папке music/main появились треки"));
}
