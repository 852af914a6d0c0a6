/*
 * Pins the text form of a schedule entry, one digit of weekday, four of start time, four of end
 * time and then the folder name, and the line made from it for display. ComposeShedule joins the
 * fields and SplitShedule cuts them apart by position, so the first two tests check them against
 * each other and against short input. The SheduleDisplayLine tests build on the same cut: they add
 * the weekday abbreviation, the colons and the spacing, and fix what happens when the weekday is
 * outside the table or is no number. DayAbbrev is indexed by the weekday digit, with Sunday at 0.
 */
#include "Shedule.h"
#include "Integer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Protocol::ComposeShedule;
using Protocol::SheduleDisplayLine;
using Protocol::SplitShedule;

TEST(Shedule, ComposeAndSplitRoundTrip) {
    struct Case {
        std::string Day, From, To, Folder, Argument;
    };
    // The folder of 91 letters is the longest that survives the round trip: 1 + 4 + 4 + 91 makes
    // exactly 100 characters. The Cyrillic folder shows that names pass through byte for byte.
    const std::vector<Case> cases{
        {"1", "0830", "1200", "Morning", "108301200Morning"},
        {"6", "2200", "2359", "Night Mix", "622002359Night Mix"},
        {"0", "0000", "2359", "", "000002359"},
        {"3", "0900", "1000", std::string(91, 'f'), "309001000" + std::string(91, 'f')},
        {"5", "1800", "2330", "Папка", "518002330Папка"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Argument);
        const auto argument = ComposeShedule(c.Day, c.From, c.To, c.Folder);
        EXPECT_EQ(argument, c.Argument);
        const auto entry = SplitShedule(argument);
        EXPECT_EQ(entry.Day, c.Day);
        EXPECT_EQ(entry.From, c.From);
        EXPECT_EQ(entry.To, c.To);
        EXPECT_EQ(entry.Folder, c.Folder);
    }
}

TEST(Shedule, ShortArgumentsGiveShortFields) {
    struct Case {
        std::string Argument, Day, From, To, Folder;
    };
    // A field gets whatever characters are left at its position, down to none, and nothing is
    // thrown. "10830" gives the day "1" and the start "0830", and leaves the end and the folder
    // empty.
    const std::vector<Case> cases{{"", "", "", "", ""},
                                  {"1", "1", "", "", ""},
                                  {"108", "1", "08", "", ""},
                                  {"10830", "1", "0830", "", ""},
                                  {"1083012", "1", "0830", "12", ""},
                                  {"108301200", "1", "0830", "1200", ""},
                                  {"108301200M", "1", "0830", "1200", "M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.Argument + "\"");
        const auto entry = SplitShedule(c.Argument);
        EXPECT_EQ(entry.Day, c.Day);
        EXPECT_EQ(entry.From, c.From);
        EXPECT_EQ(entry.To, c.To);
        EXPECT_EQ(entry.Folder, c.Folder);
    }
}

TEST(Shedule, ArgumentIsCutTo100BeforeTheFields) {
    const std::string folder(150, 'z');
    // The argument is 9 + 150 = 159 characters long. Cutting it to 100 first leaves 100 - 9 = 91
    // for the folder.
    const auto entry = SplitShedule("108301200" + folder);
    EXPECT_EQ(entry.Folder, std::string(91, 'z'));
    // Fields are taken by position only: nothing is checked.
    const auto odd = SplitShedule("x12:3ab:cd Folder");
    // Character 0 is the day, 1 to 4 the start, 5 to 8 the end and the rest the folder, so the
    // colons count as ordinary characters and push the "d" into the folder.
    EXPECT_EQ(odd.Day, "x");
    EXPECT_EQ(odd.From, "12:3");
    EXPECT_EQ(odd.To, "ab:c");
    EXPECT_EQ(odd.Folder, "d Folder");
}

TEST(SheduleDisplayLine, Examples) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"108301200Morning", "пн   08:30 - 12:00   Morning"},
        {"622002359Night Mix", "сб   22:00 - 23:59   Night Mix"},
        {"000000100", "вс   00:00 - 01:00   "},
        {"209001000a", "вт   09:00 - 10:00   a"},
        {"309001000a", "ср   09:00 - 10:00   a"},
        {"409001000a", "чт   09:00 - 10:00   a"},
        {"509001000a", "пт   09:00 - 10:00   a"},
        // Too short: the colon still goes after the second character, or at the end.
        {"1083", "пн   08:3 - :   "},
        {"1", "пн   : - :   "},
        {"108301", "пн   08:30 - 1:   "},
        // The folder keeps at most 91 characters.
        {"108301200" + std::string(120, 'q'), "пн   08:30 - 12:00   " + std::string(91, 'q')}};
    for (const auto& [argument, display] : cases) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(SheduleDisplayLine(argument), display);
    }
}

TEST(SheduleDisplayLine, TimesSitAtTheFixedPositions) {
    // The overlap check reads the times back from characters 6, 9, 14 and 17 (from 1); the
    // abbreviation is two characters, stored in more bytes in UTF-8.
    const auto line = SheduleDisplayLine("108301200Morning");
    // The offset counts bytes: the abbreviation takes 4 bytes in UTF-8 and three spaces follow, so
    // the start time begins at byte 7. A fixed 5, counted in characters, would land inside the
    // spaces.
    const auto from = Protocol::DayAbbrev[1].size() + 3;
    EXPECT_EQ(line.substr(from, 2), "08");
    EXPECT_EQ(line.substr(from + 3, 2), "30");
    EXPECT_EQ(line.substr(from + 8, 2), "12");
    EXPECT_EQ(line.substr(from + 11, 2), "00");
    EXPECT_EQ(line.substr(from + 16), "Morning");
}

TEST(SheduleDisplayLine, WeekdayOutsideTheTableShowsQuestionMarks) {
    // The table ends at 6, so 7 is the first digit without an entry. It is still a number, which
    // is why question marks appear here and no exception.
    for (const std::string day : {"7", "8", "9"}) {
        SCOPED_TRACE(day);
        EXPECT_EQ(SheduleDisplayLine(day + "08301200Jazz"), "??   08:30 - 12:00   Jazz");
    }
}

TEST(SheduleDisplayLine, WeekdayThatIsNoNumberFails) {
    // The empty argument belongs here as well: its day field is empty and does not convert,
    // although the other fields may be empty without an error.
    for (const std::string argument :
         {"x08301200Jazz", " 08301200Jazz", "-08301200Jazz", "$08301200Jazz", ""}) {
        SCOPED_TRACE("\"" + argument + "\"");
        EXPECT_THROW(SheduleDisplayLine(argument), Protocol::ConvertError);
    }
}

TEST(Shedule, DayAbbreviations) {
    const std::vector<std::string> expected{"вс", "пн", "вт", "ср", "чт", "пт", "сб"};
    // The sizes must agree before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(Protocol::DayAbbrev.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Protocol::DayAbbrev[i], expected[i]);
}

} // namespace
