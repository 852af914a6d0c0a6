#include "ServiceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace TestSupport;
using ::testing::ElementsAre;

// Linux allows CR and LF in file names; such a folder or track would reach the wire as two
// lines, so it is left out of the listings.
TEST(NameTravel, NamesWithALineBreakNeverReachTheWire) {
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"a.wav", "b\nfcu Fake.wav", "c\rtra Fake.wav", "d.wav"}, 1000);
    MakeDirectory(service / "music/Bad\nfad Fake");
    MakeDirectory(service / "music/Bad\rFolder");
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    auto lines = client.ReadUntilLine("trs ply");
    int tracks = 0;
    const auto later = client.ReadUntil(
        [&](const std::string& line) { return line.rfind("tra ", 0) == 0 && ++tracks == 3; });
    lines.insert(lines.end(), later.begin(), later.end());

    std::vector<std::string> folders, played;
    // Three small letters, then nothing or a space and an argument without a line break.
    const auto wellFormed = [](const std::string& line) {
        return line.size() >= 3 &&
               std::all_of(line.begin(), line.begin() + 3,
                           [](char c) { return c >= 'a' && c <= 'z'; }) &&
               (line.size() == 3 || line[3] == ' ') &&
               line.find_first_of("\r\n") == std::string::npos;
    };
    for (const auto& line : lines) {
        EXPECT_TRUE(wellFormed(line)) << line;
        if (line.rfind("fad ", 0) == 0)
            folders.push_back(line);
        if (line.rfind("tra ", 0) == 0)
            played.push_back(line);
        EXPECT_EQ(line.find("Fake"), std::string::npos) << line;
    }
    EXPECT_THAT(folders, ElementsAre("fad Demo"));
    EXPECT_THAT(played, ElementsAre("tra a.wav", "tra d.wav", "tra a.wav", "tra d.wav"));
    // One line for each listing: the track list at the start, the folder list for the client.
    EXPECT_EQ(service.CountLog("пропущены имена с переводом строки: 2, папка: music/Demo"), 1u);
    EXPECT_EQ(service.CountLog("пропущены имена с переводом строки: 2, папка: music"), 1u);
}
