#include "DaypartService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace TestSupport;
using ::testing::ElementsAreArray;

// Plays short tracks through GStreamer, so it stays out of the threaded label as the other
// playback tests do.
TEST_F(ServiceDayparts, WithoutTheSectionsTheClockChangesNothing) {
    Start("", Monday(0, 8, 58), 700);
    const auto settings = ReadFile(Service / "settings.ini");
    LineClient client(Service.Port);
    EXPECT_THAT(client.ReadUntilLine("trs ply"), ElementsAreArray(PlainSequence));
    client.ReadUntilLine("rdy "); // the end of the on-connect state
    std::vector<std::string> seen;
    for (const auto now : {Monday(0, 9, 0), Monday(0, 20, 0), Monday(1, 0, 0), Monday(6, 12, 0)}) {
        Service.SetNow(now);
        // Two track ends: the second comes from a cycle that saw the new time.
        int tracks = 0;
        const auto lines = client.ReadUntil(
            [&](const std::string& l) { return StartsWith(l, "tra ") && ++tracks == 2; });
        seen.insert(seen.end(), lines.begin(), lines.end());
    }
    EXPECT_TRUE(
        std::all_of(seen.begin(), seen.end(), [](const auto& l) { return StartsWith(l, "tra "); }));
    EXPECT_EQ(ReadFile(Service / "settings.ini"), settings);
    const auto messages = Service.LogMessages();
    EXPECT_TRUE(std::none_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("по расписанию") != std::string::npos ||
               m.find("часов работы") != std::string::npos;
    }));
}
