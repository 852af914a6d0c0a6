/*
 * Runs the service with written settings, schedule files and short or long tracks, and judges it
 * by the lines a client reads, by settings.ini and by the log. Reading uses lines up, so a test
 * first reads to "trs ply" to get past the starting state and only then looks for the next track.
 * Tests that wait for a track to end use tracks of about a second; where a command must cause the
 * change, tracks last a minute. The schedule tests also set the service's clock, moving it into a
 * window while a track plays, because the switch comes at the end of that track.
 */
#include "ServiceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>

using namespace TestSupport;
using ::testing::ElementsAre;

namespace {

// The space is part of the match, so only the command with its argument counts.
bool IsTrack(const std::string& line) {
    return line.rfind("tra ", 0) == 0;
}

// The next "tra" line, skipping others.
std::string NextTrackLine(LineClient& client, std::chrono::milliseconds timeout = 10s) {
    const auto lines = client.ReadUntil(IsTrack, timeout);
    // At the timeout the lines may be none or end in something else; both give an empty string,
    // which equals no expected track.
    return lines.empty() || !IsTrack(lines.back()) ? std::string() : lines.back();
}

} // namespace

TEST(ServicePlayback, EndOfTrackMovesOnInDirectoryOrderAndWraps) {
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    // Created as b, A, c but expected as A, b, c, so the order cannot come from the order of
    // creation. The fourth track read is A.wav again, which shows the wrap.
    service.AddTracks("Demo", {"b.wav", "A.wav", "c.wav"}, 700);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    const auto first = client.ReadUntilLine("trs ply");
    EXPECT_THAT(first, ::testing::Contains("tra A.wav"));
    EXPECT_EQ(NextTrackLine(client), "tra b.wav");
    EXPECT_EQ(NextTrackLine(client), "tra c.wav");
    EXPECT_EQ(NextTrackLine(client), "tra A.wav");
}

TEST(ServicePlayback, UnplayableEntriesArePassedOver) {
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    // With tracks of a minute, no track ends during the test, so whatever follows comes from the
    // one "trn " below.
    service.AddTracks("Demo", {"1.wav", "3.wav"}, 60000);
    WriteFile(service / "music/Demo/2 notes.txt", "not audio");
    BackDate(service / "music/Demo/2 notes.txt");
    MakeDirectory(service / "music/Demo/2b subfolder");
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    client.Send("trn ");
    // A single command yields three track lines: the text file and the subfolder are each
    // announced, cannot be played, and are passed over until 3.wav.
    EXPECT_EQ(NextTrackLine(client), "tra 2 notes.txt");
    EXPECT_EQ(NextTrackLine(client), "tra 2b subfolder");
    EXPECT_EQ(NextTrackLine(client), "tra 3.wav");
}

class ServiceHeldState : public ::testing::TestWithParam<const char*> {};

// The parameter is the state sent after "trs ". Waiting for its echo makes sure the service has
// taken it before the quiet time is measured: 2.5 s against a track of 1.5 s.
TEST_P(ServiceHeldState, TrackThatEndsIsNotFollowedUntilPlayAgain) {
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"1.wav", "2.wav"}, 1500);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    const std::string state = std::string("trs ") + GetParam();
    client.Send(state);
    client.ReadUntilLine(state);
    // Well past the end of the track: nothing moves on.
    const auto quiet = client.Drain(2500ms);
    EXPECT_TRUE(std::none_of(quiet.begin(), quiet.end(), IsTrack));
    client.Send("trs ply");
    client.ReadUntilLine("trs ply");
    EXPECT_EQ(NextTrackLine(client), "tra 2.wav");
}

// "PLY" stands with pause and stop because case matters: the service echoes it, yet holds the
// music as in the other two states.
INSTANTIATE_TEST_SUITE_P(States, ServiceHeldState, ::testing::Values("pau", "sto", "PLY"));

TEST(ServicePlayback, ShuffleNeverRepeatsTheCurrentTrack) {
    ServiceFixture service;
    service.WriteSettings("Demo", "shuffle=1\r\n");
    service.WriteEmptyShedule();
    service.AddTracks("Demo", {"1.wav", "2.wav", "3.wav"}, 60000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    // Read before "trs ply", since the first track's line comes earlier and reading on to "trs
    // ply" would use it up.
    auto previous = NextTrackLine(client);
    client.ReadUntilLine("trs ply");
    // Twelve moves, back and forward in turn. If the current track could be drawn again with equal
    // chance, each move would miss it 2 times in 3, and all twelve would do so only about once in
    // 130 runs.
    for (int i = 0; i < 12; ++i) {
        client.Send(i % 2 ? "trn " : "trp ");
        const auto current = NextTrackLine(client);
        ASSERT_FALSE(current.empty());
        EXPECT_NE(current, previous);
        previous = current;
    }
}

// With one entry, next and previous both wrap to it, and the shuffle rule against repeating the
// current track has to give way.
TEST(ServicePlayback, SingleEntryFolderSelectsThatEntryAgain) {
    ServiceFixture service;
    service.WriteSettings("Solo");
    service.WriteEmptyShedule();
    service.AddTracks("Solo", {"only.wav"}, 60000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    for (const char* command : {"trn ", "trp ", "shu 1", "trn "}) {
        client.Send(command);
        // "shu 1" brings an echo and no track line. Waiting for it makes sure the last "trn " is
        // handled with shuffle on.
        if (std::string(command) == "shu 1")
            client.ReadUntilLine("shu 1");
        else
            EXPECT_EQ(NextTrackLine(client), "tra only.wav");
    }
}

// Shared setting for the schedule tests: the service plays Demo shortly before 09:00 on a Monday,
// and each test writes its own schedule, starts the service and then moves the clock.
class ServiceShedule : public ::testing::Test {
protected:
    void SetUp() override {
        // Monday 14 December 2026, three minutes before the window.
        Service.SetNow(LocalTimePoint(2026, 12, 14, 8, 57));
        Service.WriteSettings();
        // Demo's tracks are short so that one ends soon after the clock is moved. Those of the
        // other folders last a minute, so no further track end disturbs the lines after a switch.
        Service.AddTracks("Demo", {"1.wav", "2.wav"}, 1200);
        Service.AddTracks("Morning", {"m1.wav", "m2.wav"}, 60000);
        Service.AddTracks("Evening", {"e1.wav"}, 60000);
    }

    // Each entry is day, from, to and folder. The four files are parallel lists, so line n of each
    // belongs to entry n, and every entry must add one line to all four.
    void WriteShedule(const std::vector<std::array<const char*, 4>>& entries) {
        std::string days, from, to, folders;
        for (const auto& e : entries) {
            days += std::string(e[0]) + "\r\n";
            from += std::string(e[1]) + "\r\n";
            to += std::string(e[2]) + "\r\n";
            folders += std::string(e[3]) + "\r\n";
        }
        WriteFile(Service / "SheduleDay.ini", days);
        WriteFile(Service / "SheduleFrom.ini", from);
        WriteFile(Service / "SheduleTo.ini", to);
        WriteFile(Service / "SheduleFolders.ini", folders);
    }

    ServiceFixture Service;
};

TEST_F(ServiceShedule, WindowThatBeginsSwitchesAtTheNextTrackEnd) {
    WriteShedule({{"1", "0900", "1000", "Morning"}});
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    // The clock jumps from 08:57 to 09:00:30 while a Demo track plays; the end of that track is
    // the first one inside the window.
    Service.SetNow(LocalTimePoint(2026, 12, 14, 9, 0, 30));
    const auto lines = client.ReadUntilLine("fcu Morning");
    ASSERT_FALSE(lines.empty());
    // The new track is announced before its folder, so the two lines that end the reading are
    // checked together.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("tra m1.wav", "fcu Morning"));
    // The switch is also saved, so settings.ini names the new folder.
    EXPECT_NE(ReadFile(Service / "settings.ini").find("folder=Morning"), std::string::npos);
}

TEST_F(ServiceShedule, WindowOfAnotherDayOrAlreadyBegunDoesNotSwitch) {
    // Tuesday's window, a window that crosses midnight, and day 7.
    WriteShedule({{"2", "0900", "1000", "Morning"},
                  {"1", "2200", "0200", "Evening"},
                  {"7", "0900", "1000", "Evening"}});
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    Service.SetNow(LocalTimePoint(2026, 12, 14, 9, 1));
    // At 09:01 on Monday, day 1, the first and third entries fail on the day and the second on the
    // time, as 22:00 to 02:00 does not hold 09:01. Two track ends pass and Demo just goes round.
    EXPECT_EQ(NextTrackLine(client), "tra 2.wav");
    EXPECT_EQ(NextTrackLine(client), "tra 1.wav");
}

// Both windows hold 09:00 and neither had begun at 08:57. Evening begins a minute earlier but is
// listed second, so Morning is chosen first and Evening, the last in the list, is what stays.
TEST_F(ServiceShedule, TwoWindowsBeginningTogetherSwitchInListOrder) {
    WriteShedule({{"1", "0900", "1000", "Morning"}, {"1", "0859", "0905", "Evening"}});
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    Service.SetNow(LocalTimePoint(2026, 12, 14, 9, 0));
    const auto lines = client.ReadUntilLine("fcu Evening");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                ElementsAre("tra m1.wav", "fcu Morning", "tra e1.wav", "fcu Evening"));
}

TEST_F(ServiceShedule, WindowWhoseFolderCannotBeChosenLetsTheMusicGoOn) {
    // The first folder does not exist. The second would lead to Evening by way of a parent path,
    // but only a plain folder name is accepted.
    WriteShedule({{"1", "0900", "1000", "Nowhere"}, {"1", "0900", "1000", "..\\Evening"}});
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    Service.SetNow(LocalTimePoint(2026, 12, 14, 9, 0));
    EXPECT_EQ(NextTrackLine(client), "tra 2.wav");
    EXPECT_EQ(NextTrackLine(client), "tra 1.wav");
    EXPECT_NE(ReadFile(Service / "settings.ini").find("folder=Demo"), std::string::npos);
}

// A schedule whose failing entry (given as the four files) stands beside one that switches to
// "Short" at 09:00; the failing entry's folder as the log names it.
struct SheduleFault {
    const char* Name;
    // Whole file contents, in the order day, from, to, folders. Raw text allows lists of unequal
    // length, which WriteShedule cannot write.
    std::array<const char*, 4> Files;
    // Empty when the failing entry has no folder line at all.
    const char* LoggedFolder;
    bool LoggedOnce; // folder failures are tried once a window, bad texts at every look
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter; without
// it, the struct would be printed as raw bytes.
void PrintTo(const SheduleFault& fault, std::ostream* out) {
    *out << fault.Name;
}

// Takes the parameter through WithParamInterface because ServiceShedule already derives from Test,
// and TestWithParam would bring in a second Test base.
class ServiceSheduleFault : public ServiceShedule,
                            public ::testing::WithParamInterface<SheduleFault> {};

TEST_P(ServiceSheduleFault, FailedEntryIsLoggedAndSkippedAndTheWindowSwitchesOnce) {
    MakeDirectory(Service / "music/Empty");
    // One-second tracks, so that more track ends fall inside the window after the switch.
    Service.AddTracks("Short", {"s1.wav", "s2.wav"}, 1000);
    const auto& files = GetParam().Files;
    WriteFile(Service / "SheduleDay.ini", files[0]);
    WriteFile(Service / "SheduleFrom.ini", files[1]);
    WriteFile(Service / "SheduleTo.ini", files[2]);
    WriteFile(Service / "SheduleFolders.ini", files[3]);
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    Service.SetNow(LocalTimePoint(2026, 12, 14, 9, 0, 30));
    const auto lines = client.ReadUntilLine("fcu Short");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("tra s1.wav", "fcu Short"));
    // Later track ends in the window go on in the folder instead of switching again.
    int tracks = 0;
    const auto later =
        client.ReadUntil([&](const std::string& l) { return IsTrack(l) && ++tracks == 2; });
    std::vector<std::string> seen;
    // Folder lines are kept beside the track lines so that a second switch would show up as
    // another "fcu Short" between them.
    std::copy_if(later.begin(), later.end(), std::back_inserter(seen),
                 [](const std::string& l) { return IsTrack(l) || l.rfind("fcu ", 0) == 0; });
    EXPECT_THAT(seen, ElementsAre("tra s2.wav", "tra s1.wav"));
    const auto logged =
        Service.CountLog("ошибка в расписании, папка: " + std::string(GetParam().LoggedFolder));
    if (GetParam().LoggedOnce)
        EXPECT_EQ(logged, 1u);
    else
        EXPECT_GE(logged, 1u);
    EXPECT_EQ(Service.CountLog("Произошла ошибка IsPlaying!"), 0u);
}

// In all cases but the last, the bad entry comes first, so reaching Short proves that it was
// skipped rather than ending the look through the list. "9:00" fails for its colon, as times are
// four digits such as 0900. In the last case there are two days and times but one folder, so the
// second entry is the incomplete one.
INSTANTIATE_TEST_SUITE_P(
    Entries, ServiceSheduleFault,
    ::testing::Values(
        SheduleFault{"MissingFolder",
                     {"1\r\n1\r\n", "0900\r\n0900\r\n", "1000\r\n1000\r\n", "Nowhere\r\nShort\r\n"},
                     "Nowhere",
                     true},
        SheduleFault{"EmptyFolder",
                     {"1\r\n1\r\n", "0900\r\n0900\r\n", "1000\r\n1000\r\n", "Empty\r\nShort\r\n"},
                     "Empty",
                     true},
        SheduleFault{
            "NotAPlainName",
            {"1\r\n1\r\n", "0900\r\n0900\r\n", "1000\r\n1000\r\n", "..\\Evening\r\nShort\r\n"},
            "..\\Evening",
            true},
        SheduleFault{"DayNotANumber",
                     {"x\r\n1\r\n", "0900\r\n0900\r\n", "1000\r\n1000\r\n", "Morning\r\nShort\r\n"},
                     "Morning",
                     false},
        SheduleFault{"TimeNotANumber",
                     {"1\r\n1\r\n", "9:00\r\n0900\r\n", "1000\r\n1000\r\n", "Morning\r\nShort\r\n"},
                     "Morning",
                     false},
        // The entry that fails comes after the one that switches, which must not fire again.
        SheduleFault{"UnequalLists",
                     {"1\r\n1\r\n", "0900\r\n0900\r\n", "1000\r\n1000\r\n", "Short\r\n"},
                     "",
                     true}),
    [](const auto& info) { return std::string(info.param.Name); });
