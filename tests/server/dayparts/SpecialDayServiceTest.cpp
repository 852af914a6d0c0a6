/*
 * Drives a running service through special days, the dated entries in settings.ini that set
 * opening hours or a folder. One group moves a test clock from edge to edge and compares the
 * transport and folder lines a client receives. The others send dta and dtd commands and compare
 * echoes, refusals and the file, or start with spoilt entries or lose a folder while running.
 * Clients read up to rdy before a test acts, so that the connect lines are not taken for its
 * effects.
 */
#include "SpecialDayService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace TestSupport;

namespace {

bool StartsWith(const std::string& line, std::string_view prefix) {
    return line.rfind(prefix, 0) == 0;
}

// A change of the transport state or the folder.
bool IsChange(const std::string& line) {
    return StartsWith(line, "trs ") || StartsWith(line, "fcu ");
}

// One setting of the clock; an empty Changes demands silence, which catches an action that is
// repeated or comes early.
struct Step {
    std::time_t At;
    std::vector<std::string> Changes; // the changes that follow, in order
};

// Dates holds entries with CRLF ends, as they stand in the file. Start lies before the first edge,
// and StartState is what a client is told on connecting then.
struct DayCase {
    const char* Name;
    const char* Dates;
    const char* Hours; // [HOURS] lines, if any
    std::time_t Start;
    const char* StartState;
    std::vector<Step> Steps;
};

void PrintTo(const DayCase& c, std::ostream* out) {
    *out << c.Name;
}

class SpecialDay : public SpecialDayService, public testing::WithParamInterface<DayCase> {};

// The clock set step by step: each step brings exactly the changes expected, or none.
TEST_P(SpecialDay, ActsAtItsEdgesOnTheLocalClock) {
    const auto& c = GetParam();
    // A case without hours gets no [HOURS] section at all, and its ordinary days are then open
    // around the clock.
    Start(c.Dates, c.Start, *c.Hours ? std::string("[HOURS]\r\n") + c.Hours : std::string());
    LineClient client(Files.Port);
    const auto connect = client.ReadUntilLine("rdy ");
    EXPECT_THAT(connect, testing::Contains(c.StartState));
    EXPECT_THAT(connect, testing::Contains("fcu Demo"));
    for (const auto& step : c.Steps) {
        SetClock(step.At);
        std::vector<std::string> lines;
        // The service reacts to the new time in its own course, so this waits for the last
        // expected change; back() needs a non-empty list.
        if (!step.Changes.empty())
            lines = client.ReadUntilLine(step.Changes.back());
        // Picks up what came after that, so a surplus change lands in the comparison too. For a
        // step without changes it is the only source of lines.
        const auto after = Sync(client);
        lines.insert(lines.end(), after.begin(), after.end());
        std::vector<std::string> changes;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(changes), IsChange);
        // Whole lists are compared, so order counts: on 2 January fcu Demo must precede trs ply.
        EXPECT_EQ(changes, step.Changes) << "at " << step.At;
    }
    // A special day's folder is never stored as the setting.
    EXPECT_THAT(ReadFile(Files / "settings.ini"), testing::HasSubstr("folder=Demo\r\n"));
}

// Berlin's last argument is 1 on winter dates and 2 on summer ones, which tells the two 02:30s of
// 31 October apart. The closing minute is already closed: with 0900-1400 the music plays at 13:59
// and stops at 14:00. ClosedHoliday stops once at midnight, stays quiet at 12:00 and 23:59, and
// plays again when the 26th begins. In YearlyDate the folder entry belongs to 2026, so in 2027
// only the closing shows. In TurnOfTheYear the entry for 1 January has hours but no folder, so the
// range's NewYear stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialDay,
    testing::Values(
        DayCase{"ClosedHoliday",
                "2026-12-25=closed\r\n",
                "",
                Berlin(2026, 12, 24, 23, 59, 1),
                "trs ply",
                {{Berlin(2026, 12, 25, 0, 0, 1), {"trs sto"}},
                 {Berlin(2026, 12, 25, 12, 0, 1), {}},
                 {Berlin(2026, 12, 25, 23, 59, 1), {}},
                 {Berlin(2026, 12, 26, 0, 0, 1), {"trs ply"}}}},
        // Thursday's hours 0800-2000, Christmas Eve's 0900-1400.
        DayCase{"ShortenedHours",
                "2026-12-24=0900-1400\r\n",
                "thu=0800-2000\r\nfri=0800-2000\r\n",
                Berlin(2026, 12, 24, 8, 30, 1),
                "trs sto",
                {{Berlin(2026, 12, 24, 9, 0, 1), {"trs ply"}},
                 {Berlin(2026, 12, 24, 13, 59, 1), {}},
                 {Berlin(2026, 12, 24, 14, 0, 1), {"trs sto"}},
                 {Berlin(2026, 12, 24, 19, 0, 1), {}},
                 {Berlin(2026, 12, 25, 8, 0, 1), {"trs ply"}},
                 {Berlin(2026, 12, 25, 19, 59, 1), {}}}},
        DayCase{"DecemberFolder",
                "2026-12-01..2026-12-31=folder=December\r\n",
                "",
                Berlin(2026, 11, 30, 23, 59, 1),
                "trs ply",
                {{Berlin(2026, 12, 1, 0, 0, 1), {"fcu December"}},
                 {Berlin(2026, 12, 15, 12, 0, 1), {}},
                 {Berlin(2027, 1, 1, 0, 0, 1), {"fcu Demo"}}}},
        // A yearly date, a year after the date was written.
        DayCase{"YearlyDate",
                "--12-25=closed\r\n2026-12-25=folder=December\r\n",
                "",
                Berlin(2027, 12, 24, 23, 59, 1),
                "trs ply",
                {{Berlin(2027, 12, 25, 0, 0, 1), {"trs sto"}},
                 {Berlin(2027, 12, 26, 0, 0, 1), {"trs ply"}},
                 {Berlin(2027, 12, 26, 0, 5, 1), {}}}},
        DayCase{"TurnOfTheYear",
                "2026-12-31..2027-01-01=folder=NewYear\r\n2027-01-01=0000-0300\r\n",
                "",
                Berlin(2026, 12, 30, 23, 59, 1),
                "trs ply",
                {{Berlin(2026, 12, 31, 0, 0, 1), {"fcu NewYear"}},
                 {Berlin(2027, 1, 1, 0, 0, 1), {}},
                 {Berlin(2027, 1, 1, 3, 0, 1), {"trs sto"}},
                 // The folder back before the music starts again.
                 {Berlin(2027, 1, 2, 0, 0, 1), {"fcu Demo", "trs ply"}}}},
        // 28 March 2027: 02:00 CET is 03:00 CEST; the day opens at 02:30, a time that never comes.
        DayCase{"SpringForward",
                "2027-03-28=0230-1000\r\n",
                "",
                Berlin(2027, 3, 28, 1, 59, 1),
                "trs sto",
                {{Berlin(2027, 3, 28, 3, 0, 2), {"trs ply"}},
                 {Berlin(2027, 3, 28, 10, 0, 2), {"trs sto"}},
                 {Berlin(2027, 3, 29, 0, 0, 2), {"trs ply"}}}},
        // 31 October 2027: 03:00 CEST is 02:00 CET; the day closes at 02:30 once, not twice, and
        // the repeated hour does not open it again.
        DayCase{"FallBack",
                "2027-10-31=0000-0230\r\n",
                "",
                Berlin(2027, 10, 31, 0, 30, 2),
                "trs ply",
                {{Berlin(2027, 10, 31, 2, 30, 2), {"trs sto"}},
                 {Berlin(2027, 10, 31, 2, 59, 2), {}},
                 {Berlin(2027, 10, 31, 2, 10, 1), {}},
                 {Berlin(2027, 10, 31, 2, 30, 1), {}},
                 {Berlin(2027, 11, 1, 0, 0, 1), {"trs ply"}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

using Lines = std::vector<std::string>;

// Runs from the heading to the end of the text, so it also holds whatever follows the dates;
// without the heading it is empty.
std::string DatesSection(const std::string& settings) {
    const auto start = settings.find("[DATES]");
    return start == std::string::npos ? std::string() : settings.substr(start);
}

// A change is in the file when its echo arrives, every client sees it, and a client that
// connects later is told of it before "rdy".
TEST_F(SpecialDayService, LinesAreStoredBeforeTheirEchoAndEveryClientSeesThem) {
    Start("", Berlin(2026, 12, 20, 12, 0, 1));
    LineClient sender(Files.Port);
    LineClient other(Files.Port);
    sender.ReadUntilLine("rdy ");
    other.ReadUntilLine("rdy ");
    // Each pair is a command and the line the file must then contain. The steps build on each
    // other: the fourth replaces the first under the same date, and the fifth removes the range by
    // storing it with an empty value rather than dropping the line.
    const std::vector<std::pair<std::string, std::string>> changes{
        {"dta 2026-12-24=0900-1400;folder=December", "2026-12-24=0900-1400;folder=December\r\n"},
        {"dta --12-25=CLOSED", "--12-25=closed\r\n"},
        {"dta 2026-12-31..2027-01-01=folder=NewYear", "2026-12-31..2027-01-01=folder=NewYear\r\n"},
        {"dta 2026-12-24=closed", "2026-12-24=closed\r\n"},
        {"dtd 2026-12-31..2027-01-01", "2026-12-31..2027-01-01=\r\n"},
    };
    for (const auto& [command, stored] : changes) {
        sender.Send(command);
        // The echo carries the normal form: CLOSED comes back as closed, while the other commands
        // return unchanged.
        const auto echo = command.rfind("dta --12-25", 0) == 0 ? "dta --12-25=closed" : command;
        sender.ReadUntilLine(echo);
        // Read straight after the sender's echo, with no wait, so an echo sent ahead of the write
        // can show up here.
        EXPECT_THAT(DatesSection(ReadFile(Files / "settings.ini")), testing::HasSubstr(stored))
            << command;
        other.ReadUntilLine(echo);
    }
    EXPECT_THAT(DatesSection(ReadFile(Files / "settings.ini")),
                testing::Not(testing::HasSubstr("0900-1400")));
    LineClient later(Files.Port);
    const auto connect = later.ReadUntilLine("rdy ");
    Lines dates;
    // The dt prefix takes in both dta and dtd, so the removed range would be noticed in either
    // form.
    std::copy_if(connect.begin(), connect.end(), std::back_inserter(dates),
                 [](const std::string& l) { return StartsWith(l, "dt"); });
    EXPECT_EQ(dates, (Lines{"dta --12-25=closed", "dta 2026-12-24=closed"}));
}

struct Refusal {
    std::string Command;
    const char* Reason;
};

class RefusedDate : public SpecialDayService, public testing::WithParamInterface<Refusal> {};

// A refused line changes nothing, its sender alone is told why, and the others hear nothing.
TEST_P(RefusedDate, IsRefusedWithItsReasonAndChangesNothing) {
    Start("2026-12-25=closed\r\n", Berlin(2026, 12, 20, 12, 0, 1));
    LineClient sender(Files.Port);
    LineClient other(Files.Port);
    sender.ReadUntilLine("rdy ");
    other.ReadUntilLine("rdy ");
    const auto before = DatesSection(ReadFile(Files / "settings.ini"));
    sender.Send(GetParam().Command);
    const auto refusal =
        sender.ReadUntil([](const std::string& l) { return StartsWith(l, "rej "); });
    EXPECT_THAT(refusal.back(), testing::HasSubstr(GetParam().Reason));
    EXPECT_THAT(Sync(other), testing::Not(testing::Contains(testing::Truly(
                                 [](const std::string& l) { return StartsWith(l, "dt"); }))));
    EXPECT_EQ(DatesSection(ReadFile(Files / "settings.ini")), before);
}

// 2026 is no leap year, hence no 29 February, and 0900-0900 would span no time. In the overlong
// case the folder name has 184 bytes but the argument after dta has 202, so the bound of 200
// covers more than the name. dtd is refused both for a key that cannot be read and for a valid
// date without an entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDate,
    testing::Values(Refusal{"dta 2026-02-29=closed", "существующая дата"},
                    Refusal{"dta 2027-01-01..2026-12-31=closed", "конец диапазона раньше начала"},
                    Refusal{"dta 2026-12-24=0900-0900", "ожидается closed"},
                    Refusal{"dta 2026-12-24", "ожидается дата=значение"},
                    Refusal{"dta 2026-12-24=folder=Empty", "в папке нет треков: Empty"},
                    Refusal{"dta 2026-12-24=folder=Missing", "в папке нет треков: Missing"},
                    Refusal{"dta 2026-12-24=folder=../music/Demo", "имя папки не простое"},
                    Refusal{"dtd 2026-12-26", "нет особого дня 2026-12-26"},
                    // Refused whole rather than cut into another folder's name.
                    Refusal{"dta 2026-12-24=folder=Demo" + std::string(180, 'x'),
                            "длиннее 200 байт"},
                    Refusal{"dtd Christmas", "ГГГГ-ММ-ДД"}));

// Entries a hand edit spoilt are logged once each and left out; the others hold.
TEST_F(SpecialDayService, MalformedEntriesOfTheFileAreLoggedOnceAndLeftOut) {
    // A thirteenth month, an unknown value, a good entry for the current day, and an empty value.
    // The last is the form a removal leaves behind, so it is no error and adds nothing to the
    // total of two log lines below.
    Start("2026-13-01=closed\r\n--12-24=sometimes\r\n2026-12-20=closed\r\n2026-12-24=\r\n",
          Berlin(2026, 12, 20, 12, 0, 1));
    LineClient client(Files.Port);
    const auto connect = client.ReadUntilLine("rdy ");
    EXPECT_THAT(connect, testing::Contains("trs sto"));
    EXPECT_THAT(connect, testing::Contains("dta 2026-12-20=closed"));
    EXPECT_EQ(Files.CountLogStarting("неверный особый день: 2026-13-01=closed ("), 1u);
    EXPECT_EQ(Files.CountLogStarting("неверный особый день: --12-24=sometimes ("), 1u);
    EXPECT_EQ(Files.CountLogStarting("неверный особый день:"), 2u);
}

} // namespace

namespace {

// A special day's folder gone by its day fails as a schedule entry's does: the music goes on
// with the folder it has, and the day never falls silent.
TEST_F(SpecialDayService, AFolderGoneByItsDayLeavesTheMusicPlaying) {
    Start("2026-12-01..2026-12-31=folder=December\r\n", Berlin(2026, 11, 30, 23, 59, 1));
    LineClient client(Files.Port);
    client.ReadUntilLine("rdy ");
    // Deleted after the start and before the day begins, so the failure arises at the change of
    // folder and not on loading.
    std::filesystem::remove_all(Files / "music/December");
    SetClock(Berlin(2026, 12, 1, 0, 0, 1));
    ASSERT_TRUE(Files.WaitForLog("не удалось сменить папку особого дня: December", 20s));
    // Three tra lines leave time for a second attempt or a stop; the log count checked after them
    // must still be one.
    int tracks = 0;
    const auto lines = client.ReadUntil(
        [&](const std::string& l) { return StartsWith(l, "tra ") && ++tracks == 3; });
    EXPECT_THAT(lines, testing::Not(testing::Contains(testing::Truly(IsChange))));
    EXPECT_EQ(Files.CountLog("не удалось сменить папку особого дня: December"), 1u);
}

} // namespace
