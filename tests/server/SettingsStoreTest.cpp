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
