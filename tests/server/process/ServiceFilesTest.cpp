/*
 * Runs the service on a temporary directory and checks its .ini files against the commands sent by
 * a client. The fixture writes the files, starts the service and reads the greeting up to the
 * schedule entry; each test then sends commands, waits for their echoes and reads the files. A
 * schedule entry is spread over four files, one line in each, so the files must keep the same
 * number of lines in the same order. The last tests make a file read-only to see how a failed
 * write is handled.
 */
#include "ServiceFixture.h"

#include "DirectoryList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TestSupport;

namespace {

class ServiceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        Service.WriteDefault();
        Service.AddTracks("Jazz", {"j.wav"}, 60000);
        WriteFile(Service / "SheduleDay.ini", "1\n");     // LF alone, as hand-edited
        WriteFile(Service / "SheduleFrom.ini", "0830\r"); // CR alone
        WriteFile(Service / "SheduleTo.ini", "1200");     // no final line break
        WriteFile(Service / "SheduleFolders.ini", "Morning\r\n");
        ASSERT_TRUE(Service.Start());
        Client = std::make_unique<LineClient>(Service.Port);
        // The entry is the day 1, from 0830, to 1200 and the folder Morning, put together from the
        // four files. Receiving it shows that each kind of line break was read correctly, and it
        // takes the greeting up to this entry out of the client's way.
        Client->ReadUntilLine("sha 108301200Morning");
    }

    // The echo is the point of synchronisation: the tests read the files right after it without
    // waiting. A failed ASSERT leaves only this helper, so the calling test carries on.
    void Command(const std::string& line, const std::string& echo) {
        Client->Send(line);
        ASSERT_FALSE(Client->ReadUntilLine(echo).empty());
    }

    std::string Settings() const { return ReadFile(Service / "settings.ini"); }

    // Declared before the client, so the client is destroyed first, while the service still
    // exists.
    ServiceFixture Service;
    std::unique_ptr<LineClient> Client;
};

} // namespace

TEST_F(ServiceFiles, EveryChangeIsOnDiskWhenItsEchoArrives) {
    Command("vol 40000", "vol 40000");
    EXPECT_NE(Settings().find("volume=40000\r\n"), std::string::npos);
    Command("fcu Jazz", "fcu Jazz");
    EXPECT_NE(Settings().find("folder=Jazz\r\n"), std::string::npos);
    Command("shu 1", "shu 1");
    EXPECT_NE(Settings().find("shuffle=1\r\n"), std::string::npos);
    // Day 5, from 1800 to 2330, folder Evening. Adding it rewrites the files whole, so the old
    // first line, which ended in LF or CR alone or in nothing, now ends in CR LF as well.
    Command("sha 518002330Evening", "sha 518002330Evening");
    EXPECT_EQ(ReadFile(Service / "SheduleDay.ini"), "1\r\n5\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFrom.ini"), "0830\r\n1800\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleTo.ini"), "1200\r\n2330\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFolders.ini"), "Morning\r\nEvening\r\n");
    // The number is a position counted from 0: the first entry goes, and the second moves up in
    // each file.
    Command("shd 0", "shd 0");
    EXPECT_EQ(ReadFile(Service / "SheduleDay.ini"), "5\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFolders.ini"), "Evening\r\n");
    // Other keys and lines of settings.ini are left as they were.
    EXPECT_NE(Settings().find("output=fakesink sync=true\r\n"), std::string::npos);
    EXPECT_NE(Settings().find("port=" + std::to_string(Service.Port) + "\r\n"), std::string::npos);
}

TEST_F(ServiceFiles, CompleteStopWritesScheduleWithCrLfAndShuffle) {
    Command("shu 3", "shu 3");
    // No schedule command was sent, so the CR LF line breaks below come from the stop itself
    // writing the schedule.
    ASSERT_TRUE(Service.Stop());
    EXPECT_EQ(ReadFile(Service / "SheduleDay.ini"), "1\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFrom.ini"), "0830\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleTo.ini"), "1200\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFolders.ini"), "Morning\r\n");
    EXPECT_NE(Settings().find("shuffle=3\r\n"), std::string::npos);
}

TEST_F(ServiceFiles, RestartReadsBackWhatTheCommandsChanged) {
    Command("vol 1234", "vol 1234");
    Command("fcu Jazz", "fcu Jazz");
    Command("shu 1", "shu 1");
    Command("sha 0000001Night", "sha 0000001Night");
    ASSERT_TRUE(Service.Stop());
    // The old connection and the old service object are dropped before the second start, so what
    // the new client receives can come only from the files.
    Client.reset();
    Service.Thread.reset();
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    const auto lines = client.ReadUntilLine("sha 0000001Night");
    EXPECT_EQ(lines.front(), "vol 1234");
    EXPECT_THAT(lines, ::testing::Contains("fcu Jazz"));
    EXPECT_THAT(lines, ::testing::Contains("shu 1"));
    EXPECT_THAT(lines, ::testing::Contains("tra j.wav"));
}

TEST_F(ServiceFiles, NoTemporaryFilesAreLeftBehind) {
    Command("vol 5", "vol 5");
    Command("sha 100001000X", "sha 100001000X");
    // A temporary name formed by adding to an .ini name would contain ".ini.", while the finished
    // files end in ".ini".
    for (const auto& name : Platform::ListDirectory(Service.Dir()))
        EXPECT_EQ(name.find(".ini."), std::string::npos) << name;
}

// The shop hears the new volume, so every client is shown it; the setting is stored once the
// file can take it again.
TEST_F(ServiceFiles, VolumeThatCannotBeStoredIsHeardEchoedLoggedAndStoredLater) {
    ::chmod((Service / "settings.ini").c_str(), 0444);
    Client->Send("vol 777");
    Client->ReadUntilLine("vol 777");
    // The device holds the level twice, in the low and the high 16 bits, so 777 reads back as 777
    // * 65537 = 50922249.
    EXPECT_EQ(Service.Thread->Device->GetVolume(), 777u | (777u << 16));
    EXPECT_TRUE(WaitFor(
        [&] { return Service.CountLogStarting("не удалось сохранить громкость 777: ") == 1; }));
    EXPECT_EQ(ReadFile(Service / "settings.ini").find("volume=777\r\n"), std::string::npos);
    ::chmod((Service / "settings.ini").c_str(), 0644);
    // No further command is sent, so the service has to retry on its own once the file is writable
    // again.
    EXPECT_TRUE(Service.WaitForLog("громкость сохранена: 777"));
    EXPECT_NE(ReadFile(Service / "settings.ini").find("volume=777\r\n"), std::string::npos);
}

TEST_F(ServiceFiles, ShutdownThatCannotWriteEndsWithoutFinishing) {
    ::chmod((Service / "SheduleFrom.ini").c_str(), 0444);
    Service.Thread->Terminate();
    ASSERT_TRUE(Service.WaitForLog("сохраняю настройки"));
    // Expects the wait to run out, so this test takes at least the full 1.5 seconds when it
    // passes.
    EXPECT_FALSE(WaitFor([&] { return Service.Thread->Finished.load(); }, 1500ms));
    EXPECT_TRUE(Service.Thread->Running);
    EXPECT_EQ(Service.CountLog("настройки сохранены"), 0u);
    // None of the four is written, so they stay in step.
    EXPECT_EQ(ReadFile(Service / "SheduleDay.ini"), "1\n");
    EXPECT_EQ(ReadFile(Service / "SheduleTo.ini"), "1200");
}
