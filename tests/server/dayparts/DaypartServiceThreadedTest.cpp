/*
 * Checks opening hours and volume steps on a running service whose clock the tests set themselves.
 * Start writes the given sections into the settings and starts at a given time; SetNow then moves
 * the clock, and the service reports what it did through the lines its clients read. Tests of a
 * start look at the state a new client finds, while the others follow a client through clock
 * changes or commands. Log counts and settings.ini confirm that an edge acted once and that
 * changes were kept or refused. Monday(d, h, m) is the time h:m, d days after Monday.
 */
#include "DaypartService.h"
#include "Line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace TestSupport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The transport and volume lines among `lines`.
std::vector<std::string> StateAndVolume(const std::vector<std::string>& lines) {
    // Track lines can come at any moment while music plays, so the tests compare only the lines
    // that the hours and steps cause, in the order they came.
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [](const auto& l) { return StartsWith(l, "trs ") || StartsWith(l, "vol "); });
    return kept;
}

// Opens a connection of its own, because the state is sent on connecting. The read ends with the
// first "trs " line, so that is the last one read. If nothing came, the result is empty and
// matches no expected state.
std::string StateOnConnect(std::uint16_t port) {
    LineClient client(port);
    const auto lines = client.ReadUntil([](const auto& l) { return StartsWith(l, "trs "); });
    return lines.empty() ? std::string() : lines.back();
}

} // namespace

struct StartCase {
    const char* Name;
    const char* Sections;
    SystemTime Now;
    const char* State; // the transport state a client finds
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the bytes
// of the struct.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.Name;
}

class ServiceStartsByTheHours : public ServiceDayparts,
                                public ::testing::WithParamInterface<StartCase> {};

TEST_P(ServiceStartsByTheHours, PlaysInsideTheHoursAndStaysStoppedOutside) {
    Start(GetParam().Sections, GetParam().Now);
    EXPECT_EQ(StateOnConnect(Service.Port), GetParam().State);
    // The expected state also decides the log check: a start outside the hours is logged once, a
    // start inside them not at all.
    const bool outside = std::string(GetParam().State) == "trs sto";
    EXPECT_EQ(Service.CountLog("вне часов работы: воспроизведение остановлено"), outside ? 1u : 0u);
}

// The closing minute is already outside: at 20:00 a window of 0900-2000 is over. A window past
// midnight belongs to the day it opened on, so Sunday's 1800-0200 still plays at 01:59 on a closed
// Monday and ends at 02:00. A day without a value is open all day.
INSTANTIATE_TEST_SUITE_P(
    Starts, ServiceStartsByTheHours,
    ::testing::Values(
        StartCase{"InsideTheHours", "[HOURS]\r\nmon=0900-2000\r\n", Monday(0, 10, 0), "trs ply"},
        StartCase{"BeforeOpening", "[HOURS]\r\nmon=0900-2000\r\n", Monday(0, 8, 59), "trs sto"},
        StartCase{"AtClosing", "[HOURS]\r\nmon=0900-2000\r\n", Monday(0, 20, 0), "trs sto"},
        StartCase{"ClosedDay", "[HOURS]\r\nmon=closed\r\n", Monday(0, 12, 0), "trs sto"},
        StartCase{"OtherDaysDoNotCount", "[HOURS]\r\ntue=closed\r\n", Monday(0, 12, 0), "trs ply"},
        StartCase{"InTheNightOfTheDayBefore", "[HOURS]\r\nsun=1800-0200\r\nmon=closed\r\n",
                  Monday(0, 1, 59), "trs ply"},
        StartCase{"AfterTheNightOfTheDayBefore", "[HOURS]\r\nsun=1800-0200\r\nmon=closed\r\n",
                  Monday(0, 2, 0), "trs sto"},
        StartCase{"WithoutTheSection", "", Monday(0, 3, 0), "trs ply"},
        // A value that does not read leaves the day open all day, as without the section.
        StartCase{"UnreadableValue", "[HOURS]\r\nmon=9-17\r\n", Monday(0, 3, 0), "trs ply"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A comment after a value is no part of settings.ini: the day does not read, and the log says
// which key, why, and that the music plays all day rather than not at all.
TEST_F(ServiceDayparts, AnUnreadableValueIsLoggedWithItsKeyTheReasonAndWhatFollows) {
    Start("[HOURS]\r\nmon=0900-2000 ; morning\r\n[VOLUME]\r\n0900=loud\r\n", Monday(0, 3, 0));
    // 03:00 lies outside 0900-2000, so playing here shows that the value was dropped as a whole
    // and not read up to the comment.
    EXPECT_EQ(StateOnConnect(Service.Port), "trs ply");
    EXPECT_EQ(Service.CountLog("неверные часы работы: mon=0900-2000 ; morning (ожидается "
                               "ЧЧММ-ЧЧММ, closed или пусто): день без часов, музыка играет "
                               "весь день"),
              1u);
    EXPECT_EQ(Service.CountLog("неверная ступень громкости: 0900=loud (громкость не число от 0 "
                               "до 65535): пропущена"),
              1u);
}

struct StartVolumeCase {
    const char* Name;
    const char* Steps;
    SystemTime Now;
    int Volume;  // what a client is told and the settings hold
    bool Logged; // as a scheduled change
};

void PrintTo(const StartVolumeCase& c, std::ostream* out) {
    *out << c.Name;
}

class ServiceStartVolume : public ServiceDayparts,
                           public ::testing::WithParamInterface<StartVolumeCase> {};

// The settings hold 30000, as a client or an earlier step left them.
TEST_P(ServiceStartVolume, TheLatestStepAtOrBeforeTheStartApplies) {
    Start(std::string("[VOLUME]\r\n") + GetParam().Steps, GetParam().Now);
    const auto volume = std::to_string(GetParam().Volume);
    LineClient client(Service.Port);
    // The volume is the first line of the on-connect state.
    EXPECT_EQ(client.ReadLine(), "vol " + volume);
    EXPECT_EQ(Service.CountLog("громкость по расписанию: " + volume), GetParam().Logged ? 1u : 0u);
    // The line end belongs to the search: without it "volume=5000" would also be found in
    // "volume=50000".
    EXPECT_NE(ReadFile(Service / "settings.ini").find("volume=" + volume + "\r\n"),
              std::string::npos);
}

// The search for the latest step goes back over midnight and up to a week. On Monday at 08:00 it
// is Sunday's 19:00 step, hence 5000. With nothing but a Tuesday 10:00 step, Monday at 11:00 finds
// the one from six days and an hour before. A day's own step counts only on that day. Without
// steps the stored 30000 stays and nothing is logged.
INSTANTIATE_TEST_SUITE_P(
    Starts, ServiceStartVolume,
    ::testing::Values(StartVolumeCase{"AfterTheMorningStep", "0900=18000\r\n1900=5000\r\n",
                                      Monday(0, 9, 5), 18000, true},
                      StartVolumeCase{"AtTheStepsMinute", "0900=18000\r\n1900=5000\r\n",
                                      Monday(0, 9, 0), 18000, true},
                      StartVolumeCase{"BeforeTheFirstStepOfTheDay", "0900=18000\r\n1900=5000\r\n",
                                      Monday(0, 8, 0), 5000, true},
                      StartVolumeCase{"ADaysOwnStep", "0900=18000\r\nmon.1000=12000\r\n",
                                      Monday(0, 11, 0), 12000, true},
                      StartVolumeCase{"AnotherDaysStepOnly", "tue.1000=12000\r\n", Monday(0, 11, 0),
                                      12000, true},
                      StartVolumeCase{"WithoutSteps", "", Monday(0, 11, 0), 30000, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServiceDayparts, EdgesOfTheWeekActOnceAndAnOperatorsStopHoldsUntilTheNext) {
    // At 08:58 on Monday the service is before its opening, so it starts stopped. The every-day
    // noon step is there to be overridden by Monday's own, and Thursday's 01:00 step falls into
    // the window that Wednesday opens.
    Start("[HOURS]\r\nmon=0900-2000\r\ntue=closed\r\nwed=1800-0200\r\nthu=closed\r\n"
          "[VOLUME]\r\n0900=18000\r\n1200=25000\r\nmon.1200=22000\r\nthu.0100=5000\r\n",
          Monday(0, 8, 58));
    LineClient client(Service.Port);
    client.ReadUntilLine("trs sto");

    // Opening at 09:00, with the step of the same minute first.
    Service.SetNow(Monday(0, 9, 0, 10));
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("trs ply")),
                ElementsAre("vol 18000", "trs ply"));
    // The operator stops; the hours do not start the music again before their next edge, and
    // Monday's own noon step wins over the every-day one.
    client.Send("trs sto");
    // Waits for the echo, so the stop has taken effect before the clock moves on.
    client.ReadUntilLine("trs sto");
    Service.SetNow(Monday(0, 12, 0));
    // The clock jumps straight to the next edge, and each jump is answered before the next one is
    // made. A jump over several edges acts only on the latest, so hurrying on would lose lines. No
    // "trs ply" among the lines shows that the operator's stop still holds.
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("vol 22000")), ElementsAre("vol 22000"));
    Service.SetNow(Monday(0, 20, 0));
    // The close is sent even though the operator had already stopped the music.
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("trs sto")), ElementsAre("trs sto"));
    // Tuesday is closed: its steps act, nothing plays.
    Service.SetNow(Monday(1, 9, 0));
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("vol 18000")), ElementsAre("vol 18000"));
    Service.SetNow(Monday(1, 12, 0));
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("vol 25000")), ElementsAre("vol 25000"));
    // Wednesday's evening runs into Thursday night, which it belongs to.
    Service.SetNow(Monday(2, 12, 0));
    // This jump also passes Wednesday's 09:00 step. Only the latest one acts, so no "vol 18000"
    // comes, and its count below stays at two, for Monday and Tuesday.
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("vol 25000")), ElementsAre("vol 25000"));
    Service.SetNow(Monday(2, 18, 0));
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("trs ply")), ElementsAre("trs ply"));
    Service.SetNow(Monday(3, 1, 0));
    // Thursday is closed, but its own step acts while Wednesday's window is still open, and the
    // music goes on until 02:00.
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("vol 5000")), ElementsAre("vol 5000"));
    Service.SetNow(Monday(3, 2, 0));
    EXPECT_THAT(StateAndVolume(client.ReadUntilLine("trs sto")), ElementsAre("trs sto"));

    // Openings on Monday at 09:00 and Wednesday at 18:00; closings on Monday at 20:00 and Thursday
    // at 02:00.
    EXPECT_EQ(Service.CountLog("открытие по расписанию"), 2u);
    EXPECT_EQ(Service.CountLog("закрытие по расписанию"), 2u);
    EXPECT_EQ(Service.CountLog("громкость по расписанию: 18000"), 2u);
    // Once more at the start: Sunday's noon step was the latest before it.
    EXPECT_EQ(Service.CountLog("громкость по расписанию: 25000"), 3u);
    EXPECT_EQ(Service.CountLog("громкость по расписанию: 5000"), 1u);
    EXPECT_NE(ReadFile(Service / "settings.ini").find("volume=5000"), std::string::npos);
}

TEST_F(ServiceDayparts, ClientsReadAndChangeTheHoursAndStepsAndOlderClientsGetTheirLinesFirst) {
    Start("[HOURS]\r\nmon=0900-2000\r\n[VOLUME]\r\n0900=18000\r\n", Monday(0, 10, 0));
    LineClient sender(Service.Port);
    LineClient other(Service.Port);
    // Everything a client of the older messages knows comes first and unchanged, at the
    // volume of the step before the start.
    auto expected = PlainSequence;
    expected.front() = "vol 18000";
    expected.insert(expected.end(), {"hrs mon=0900-2000", "vsa 0900=18000"});
    EXPECT_THAT(sender.ReadUntilLine("vsa 0900=18000"), ElementsAreArray(expected));
    other.ReadUntilLine("vsa 0900=18000");
    // Uses up the lines that the later connection caused, so that each command below is answered
    // by the very next line.
    sender.Drain(200ms);
    other.Drain(200ms);

    // The echo is the normalised form, not the text that was sent: day names in lower case, and
    // "$100" as decimal 256. An empty value is valid and means a day without hours, and setting an
    // existing step replaces its volume.
    const std::vector<std::pair<const char*, const char*>> changes{
        {"hrs tue=closed", "hrs tue=closed"},
        {"hrs MON=1000-2200", "hrs mon=1000-2200"},
        {"hrs wed=", "hrs wed="},
        {"vsa sat.0730=$100", "vsa sat.0730=256"},
        {"vsa 0900=20000", "vsa 0900=20000"},
        {"vsa Fri.1700=0", "vsa fri.1700=0"},
        {"vsd 0900", "vsd 0900"}};
    for (const auto& [command, echo] : changes) {
        sender.Send(command);
        EXPECT_EQ(sender.ReadLine(), echo);
        EXPECT_EQ(other.ReadLine(), echo);
    }
    EXPECT_EQ(Service.CountLog("произошло исключение! плохо"), 0u);

    // What is left of the changes: hours first, from Monday on, then the steps. Wednesday has no
    // hours and so no line, and the 09:00 step was removed.
    const std::vector<std::string> state{"hrs mon=1000-2200", "hrs tue=closed", "vsa fri.1700=0",
                                         "vsa sat.0730=256"};
    expected = PlainSequence;
    // Still 18000: changing or removing the 09:00 step at 10:00 does not touch the current volume,
    // since steps act only when their minute is reached.
    expected.front() = "vol 18000";
    expected.insert(expected.end(), state.begin(), state.end());
    // The running service is checked first, because a restart picks the volume anew from the
    // steps. The second round shows that the changes were stored and not just held in memory.
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "while running");
        if (restart) {
            ASSERT_TRUE(Service.Stop());
            Service.Thread.reset();
            ASSERT_TRUE(Service.Start());
            // Saturday's 07:30 step is now the latest before the start.
            expected.front() = "vol 256";
        }
        LineClient late(Service.Port);
        EXPECT_THAT(late.ReadUntilLine(state.back()), ElementsAreArray(expected));
    }
}

struct BadLine {
    const char* Name;
    std::string Line;
};

// Prints the name rather than the line, since some lines are very long or contain control bytes.
void PrintTo(const BadLine& bad, std::ostream* out) {
    *out << bad.Name;
}

class ServiceDaypartsBadLines : public ServiceDayparts,
                                public ::testing::WithParamInterface<BadLine> {};

TEST_P(ServiceDaypartsBadLines, ChangeNothingSendNothingAndLogOneError) {
    Start("[HOURS]\r\nmon=0900-2000\r\n[VOLUME]\r\n0900=18000\r\n", Monday(0, 10, 0));
    const auto settings = ReadFile(Service / "settings.ini");
    LineClient client(Service.Port);
    client.ReadUntilLine("vsa 0900=18000");
    client.Drain(200ms);
    client.Send(GetParam().Line);
    // Sent right behind the bad line: its echo must be the next line after the refusal, which
    // shows that the bad line caused exactly one.
    client.Send("trs pau");
    // Only the sender is told, and why.
    const auto refusal = client.ReadLine();
    // Has to be a fatal check, as the lines below dereference the result.
    ASSERT_TRUE(refusal);
    // The refusal repeats the line, cut to 120, and the reason follows it, so only the start is
    // compared.
    EXPECT_TRUE(refusal->starts_with("rej " + Protocol::CutText(GetParam().Line, 120))) << *refusal;
    EXPECT_EQ(client.ReadLine(), "trs pau");
    EXPECT_EQ(Service.CountLog("произошло исключение! плохо"), 1u);
    // The file shows that nothing was stored, and the late client below shows that the hours and
    // steps in memory are unchanged too.
    EXPECT_EQ(ReadFile(Service / "settings.ini"), settings);
    LineClient late(Service.Port);
    const auto lines = late.ReadUntilLine("vsa 0900=18000");
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("hrs mon=0900-2000", "vsa 0900=18000"));
}

// 65536 is one above the highest volume, and 0900-0900 is refused because the window has no
// length. Parsing is strict to the last character: a trailing space spoils "closed". Removing
// takes a key alone, so "0900=18000" fails although that step exists, and removing a step that
// does not exist is an error as well.
INSTANTIATE_TEST_SUITE_P(
    Lines, ServiceDaypartsBadLines,
    ::testing::Values(BadLine{"HoursEmpty", "hrs"}, BadLine{"HoursNoDay", "hrs 0900-2000"},
                      BadLine{"HoursUnknownDay", "hrs xyz=closed"},
                      BadLine{"HoursHalf", "hrs mon=0900"},
                      BadLine{"HoursHourOutOfRange", "hrs mon=2500-0100"},
                      BadLine{"HoursNoLength", "hrs mon=0900-0900"},
                      BadLine{"HoursTrailingSpace", "hrs mon=closed "},
                      BadLine{"HoursLong", "hrs mon=" + std::string(300, '0')},
                      BadLine{"HoursControlBytes", std::string("hrs mon=\x01\x02")},
                      BadLine{"StepTooLoud", "vsa 0900=65536"},
                      BadLine{"StepNegative", "vsa 0900=-5"}, BadLine{"StepNoVolume", "vsa 0900"},
                      BadLine{"StepBadKey", "vsa 9:00=5"}, BadLine{"StepBadDay", "vsa mo.0900=5"},
                      BadLine{"RemoveMissing", "vsd 1000"},
                      BadLine{"RemoveBadKey", "vsd 0900=18000"}),
    [](const auto& info) { return std::string(info.param.Name); });
