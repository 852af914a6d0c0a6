#include "ServiceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TestSupport;
using ::testing::Contains;
using ::testing::Not;

namespace {

// Stands in for a full disk: the atomic replacement refuses a file without write bits, also
// for root, before it writes anything.
void MakeUnwritable(const std::string& path, bool unwritable = true) {
    ASSERT_EQ(::chmod(path.c_str(), unwritable ? 0444 : 0644), 0);
}

} // namespace

TEST(SettingsStore, AStartWritesNoSettingThatDidNotChange) {
    ServiceFixture service;
    service.WriteDefault();
    const auto before = ReadFile(service / "settings.ini");
    MakeUnwritable(service / "settings.ini");
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    const auto lines = client.ReadUntilLine("trs ply");
    EXPECT_THAT(lines, Contains("fcu Demo"));
    EXPECT_THAT(lines, Contains("tra 01 First.wav"));
    EXPECT_EQ(ReadFile(service / "settings.ini"), before);
}

TEST(SettingsStore, AFolderChangeThatCannotBeStoredChangesNothingAndTheMusicGoesOn) {
    ServiceFixture service;
    service.WriteDefault(1500);
    service.AddTracks("Jazz", {"j.wav"}, 60000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    MakeUnwritable(service / "settings.ini");
    client.Send("fcu Jazz");
    client.Send("trs ply"); // writes nothing; its echo means the change was handled
    EXPECT_THAT(client.ReadUntilLine("trs ply"), Not(Contains("fcu Jazz")));
    EXPECT_TRUE(service.WaitForLog("произошло исключение! плохо"));
    // The folder and its tracks stay together: the next track is the old folder's.
    EXPECT_THAT(client.ReadUntilLine("tra 02 Second.wav"), Not(Contains("fcu Jazz")));
    LineClient late(service.Port);
    const auto state = late.ReadUntilLine("trs ply");
    EXPECT_THAT(state, Contains("fcu Demo"));
    EXPECT_THAT(state, Contains("tra 02 Second.wav"));
    EXPECT_NE(ReadFile(service / "settings.ini").find("folder=Demo\r\n"), std::string::npos);

    // Once the setting can be stored, the same change goes through.
    MakeUnwritable(service / "settings.ini", false);
    client.Send("fcu Jazz");
    const auto changed = client.ReadUntilLine("fcu Jazz");
    EXPECT_THAT(changed, Contains("tra j.wav"));
    EXPECT_NE(ReadFile(service / "settings.ini").find("folder=Jazz\r\n"), std::string::npos);
}

// A volume step the settings cannot take is heard, shown to every client and logged; it is
// stored once the file can take it.
TEST(SettingsStore, AVolumeStepThatCannotBeStoredIsHeardShownToEveryClientAndStoredLater) {
    ServiceFixture service;
    service.SetNow(LocalTimePoint(2026, 12, 14, 9, 0, 30));
    service.WriteSettings("Demo", "[VOLUME]\r\n0800=30000\r\n0901=5000\r\n");
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"1.wav", "2.wav"}, 60000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("vsa 0901=5000");
    MakeUnwritable(service / "settings.ini");
    service.SetNow(LocalTimePoint(2026, 12, 14, 9, 1, 0));
    client.ReadUntilLine("vol 5000");
    EXPECT_EQ(service.Thread->Device->GetVolume(), 5000u | (5000u << 16));
    EXPECT_TRUE(service.WaitForLog("громкость по расписанию: 5000"));
    EXPECT_TRUE(WaitFor(
        [&] { return service.CountLogStarting("не удалось сохранить громкость 5000: ") == 1; }));
    EXPECT_NE(ReadFile(service / "settings.ini").find("volume=30000\r\n"), std::string::npos);

    MakeUnwritable(service / "settings.ini", false);
    EXPECT_TRUE(service.WaitForLog("громкость сохранена: 5000"));
    EXPECT_NE(ReadFile(service / "settings.ini").find("volume=5000\r\n"), std::string::npos);
}
