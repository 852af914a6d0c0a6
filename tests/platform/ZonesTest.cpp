/*
 * Builds small directory trees in a temporary directory and checks how zones are found and read
 * from them. A zone is a subdirectory with a valid name that holds a settings.ini. Listing keeps a
 * zone with unusable settings and puts the reason in its entry, while reading that zone by name
 * throws.
 */
#include "Zones.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using TestSupport::MakeDirectory;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// The directory has to exist before the file can be written into it.
void MakeZone(const TempDir& root, const std::string& name, const std::string& settings) {
    MakeDirectory(root / name);
    WriteFile(root / name + "/settings.ini", settings);
}

TEST(Zones, NamesThatCannotEscapeAUnitADirectoryOrATopic) {
    // The last name has 32 characters, the longest allowed; its counterpart below has 33. The
    // first character has to be a letter or a digit.
    for (const char* good :
         {"floor", "cafe-2", "Changing_Rooms", "a", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_TRUE(Platform::ValidZoneName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a b", "café", "x+", "#", "-", "_a", "-z",
                            "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(Platform::ValidZoneName(bad)) << bad;
}

TEST(Zones, AreListedByNameWithTheirPortAndOutputAndOthersAreLeftOut) {
    TempDir root;
    // Created out of order, so the sorting by name shows.
    MakeZone(root, "floor", "[MAIN]\nport=7101\noutput=pulsesink device=floor\n");
    MakeZone(root, "cafe", "[MAIN]\nport=7102\n");
    MakeZone(root, "broken", "[MAIN]\nport=70000\n");
    MakeDirectory(root / "no-settings");
    MakeDirectory(root / "bad name");
    WriteFile(root / "bad name/settings.ini", "[MAIN]\nport=7103\n");
    WriteFile(root / "plainfile", "");

    const auto zones = Platform::ListZones(root.Path());
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[0].Name, "broken");
    EXPECT_NE(zones[0].Problem.find("port=70000"), std::string::npos) << zones[0].Problem;
    EXPECT_EQ(zones[1].Name, "cafe");
    EXPECT_EQ(zones[1].Port, 7102);
    // The value used when the settings name no output.
    EXPECT_EQ(zones[1].Output, "autoaudiosink");
    EXPECT_TRUE(zones[1].Problem.empty());
    EXPECT_EQ(zones[2].Name, "floor");
    EXPECT_EQ(zones[2].Port, 7101);
    EXPECT_EQ(zones[2].Output, "pulsesink device=floor");
    EXPECT_EQ(zones[2].Directory, std::filesystem::path(root / "floor"));

    EXPECT_EQ(Platform::ReadZone(root.Path(), "floor").Port, 7101);
    EXPECT_THROW(Platform::ReadZone(root.Path(), "broken"), Platform::ZoneError);
    EXPECT_THROW(Platform::ReadZone(root.Path(), "no-settings"), Platform::ZoneError);
    // The name is checked even though the path leads to an existing kind of place outside the
    // root.
    EXPECT_THROW(Platform::ReadZone(root.Path(), "../floor"), Platform::ZoneError);
    EXPECT_TRUE(Platform::ListZones(root / "missing").empty());
}

TEST(Zones, ARootThatCannotBeReachedIsAnErrorNotAnEmptyList) {
    // As root no permission is ever refused; a symlink loop is refused to everyone.
    TempDir root;
    // The link points to itself, so resolving it fails, unlike a path that is merely missing.
    std::filesystem::create_symlink("loop", root / "loop");
    EXPECT_THROW(Platform::ListZones(root / "loop/zones"), Platform::ZoneError);
    EXPECT_TRUE(Platform::ListZones(root / "missing/zones").empty());
}

} // namespace
