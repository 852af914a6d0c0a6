/*
 * Checks how a protocol line is cut into a three-character name and an argument, and how it is put
 * together again. Two helpers model the receivers: each looks up the argument limit for its side,
 * calls SplitLine with it and drops names that side does not know. The same table type then drives
 * both readers, and direct tests of SplitLine and BuildLine cover short lines, numeric arguments,
 * schedule arguments and the round trip.
 */
#include "Line.h"
#include "Integer.h"
#include "Messages.h"
#include "Shedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Protocol::BuildLine;
using Protocol::SplitLine;

// What a receiver makes of a line: nothing for an empty line or an unknown name, otherwise the
// name and the argument cut to that side's limit.
std::optional<Protocol::Line> ReadOnService(const std::string& line) {
    if (line.empty())
        return std::nullopt;
    // The limit depends on the name, so the first three characters are looked at before the split
    // itself. For an unknown name the limit is of no consequence, as the line is dropped right
    // after.
    auto split = SplitLine(line, Protocol::ServiceArgumentLimit(line.substr(0, 3)));
    if (!Protocol::IsServiceCommand(split.Name))
        return std::nullopt;
    return split;
}

std::optional<Protocol::Line> ReadOnClient(const std::string& line) {
    if (line.empty())
        return std::nullopt;
    // The same steps with the client's table, which differs in both known names and limits: "fad"
    // is read here but not on the service.
    auto split = SplitLine(line, Protocol::ClientArgumentLimit(line.substr(0, 3)));
    if (!Protocol::IsClientMessage(split.Name))
        return std::nullopt;
    return split;
}

// When Known is false the line has to be dropped, and Name and Argument are not compared.
struct Reading {
    std::string Line;
    bool Known;
    std::string Name;
    std::string Argument;
};

void PrintTo(const Reading& r, std::ostream* out) {
    *out << '"' << r.Line << '"';
}

class ServiceReads : public testing::TestWithParam<Reading> {};

TEST_P(ServiceReads, Line) {
    const auto& expected = GetParam();
    const auto read = ReadOnService(expected.Line);
    // Stops the test on a mismatch, so the fields are compared only when a line was both expected
    // and read.
    ASSERT_EQ(read.has_value(), expected.Known);
    if (read) {
        EXPECT_EQ(read->Name, expected.Name);
        EXPECT_EQ(read->Argument, expected.Argument);
    }
}

// 1 + 4 + 4 + 111 = 120 characters: a day, two times and a folder, 20 more than the service keeps
// of a "sha" argument.
const std::string Long120 = "1"
                            "0830"
                            "1200" +
                            std::string(111, 'F');

// The name takes positions 0 to 2, position 3 counted from zero is skipped whatever it holds, and
// the argument starts after it. Only that one character is skipped, so "fcu" followed by two
// spaces keeps the second. Arguments that are too long are cut and not refused: "trs
// 0123456789abc" keeps its first 10 characters. Names are matched with regard to case.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ServiceReads,
    testing::Values(Reading{"vol 35000", true, "vol", "35000"}, Reading{"frf ", true, "frf", ""},
                    Reading{"frf", true, "frf", ""}, Reading{"trn ", true, "trn", ""},
                    Reading{"trn", true, "trn", ""}, Reading{"trp ", true, "trp", ""},
                    Reading{"fcu Jazz", true, "fcu", "Jazz"}, Reading{"shu 1", true, "shu", "1"},
                    Reading{"shu 0", true, "shu", "0"}, Reading{"trs pau", true, "trs", "pau"},
                    Reading{"sha 108301200Morning", true, "sha", "108301200Morning"},
                    Reading{"sha 622002359Night Mix", true, "sha", "622002359Night Mix"},
                    Reading{"shd 2", true, "shd", "2"},
                    // Position 4 is skipped unread.
                    Reading{"volx12", true, "vol", "12"},
                    // Commands without an argument read nothing past position 3.
                    Reading{"frfxyz", true, "frf", ""}, Reading{"trn anything", true, "trn", ""},
                    Reading{"VOL 12", false, "", ""}, Reading{"xyz 1", false, "", ""},
                    Reading{"vo", false, "", ""}, Reading{"", false, "", ""},
                    Reading{"fad Jazz", false, "", ""}, Reading{"tra x", false, "", ""},
                    Reading{"shu", true, "shu", ""}, Reading{"trs playing", true, "trs", "playing"},
                    Reading{"trs 0123456789abc", true, "trs", "0123456789"},
                    Reading{"fcu " + std::string(150, 'a'), true, "fcu", std::string(100, 'a')},
                    Reading{"sha " + Long120, true, "sha", Long120.substr(0, 100)},
                    Reading{"fcu a\rb", true, "fcu", "a\rb"},
                    Reading{"fcu  Jazz ", true, "fcu", " Jazz "}));

class ClientReads : public testing::TestWithParam<Reading> {};

TEST_P(ClientReads, Line) {
    const auto& expected = GetParam();
    const auto read = ReadOnClient(expected.Line);
    ASSERT_EQ(read.has_value(), expected.Known);
    if (read) {
        EXPECT_EQ(read->Name, expected.Name);
        EXPECT_EQ(read->Argument, expected.Argument);
    }
}

// Folder and track names may be 255 characters long on this side, so 150 letters after "fad"
// arrive whole and 300 are cut to 255, while "vol" still stops at 100.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ClientReads,
    testing::Values(Reading{"vol 35000", true, "vol", "35000"}, Reading{"fcl ", true, "fcl", ""},
                    Reading{"fcl", true, "fcl", ""}, Reading{"fad Jazz", true, "fad", "Jazz"},
                    Reading{"fcu Jazz", true, "fcu", "Jazz"},
                    Reading{"tra 01 Intro.mp3", true, "tra", "01 Intro.mp3"},
                    Reading{"tra ", true, "tra", ""}, Reading{"trs ", true, "trs", ""},
                    Reading{"shu 1", true, "shu", "1"}, Reading{"trs sto", true, "trs", "sto"},
                    Reading{"sha 108301200Morning", true, "sha", "108301200Morning"},
                    Reading{"shd 2", true, "shd", "2"},
                    Reading{"fad " + std::string(300, 'n'), true, "fad", std::string(255, 'n')},
                    Reading{"fad " + std::string(150, 'n'), true, "fad", std::string(150, 'n')},
                    Reading{"tra " + std::string(256, 't'), true, "tra", std::string(255, 't')},
                    Reading{"vol " + std::string(120, '1'), true, "vol", std::string(100, '1')},
                    Reading{"frf ", false, "", ""}, Reading{"trn ", false, "", ""},
                    Reading{"FCU Jazz", false, "", ""}));

// SplitLine itself knows no names: it cuts whatever it is given, returns a shorter name for a line
// under three characters and leaves the argument empty when nothing follows position 3 or the
// limit is 0.
TEST(SplitLine, ShortLines) {
    struct Case {
        std::string Line;
        std::size_t Limit;
        std::string Name;
        std::string Argument;
    };
    const std::vector<Case> cases{{"", 100, "", ""},          {"v", 100, "v", ""},
                                  {"vo", 100, "vo", ""},      {"vol", 100, "vol", ""},
                                  {"vol ", 100, "vol", ""},   {"vol1", 100, "vol", ""},
                                  {"vol 1", 100, "vol", "1"}, {"volx1", 100, "vol", "1"},
                                  {"vol 12", 0, "vol", ""},   {"vol 12345", 3, "vol", "123"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.Line + "\"");
        const auto line = SplitLine(c.Line, c.Limit);
        EXPECT_EQ(line.Name, c.Name);
        EXPECT_EQ(line.Argument, c.Argument);
    }
}

TEST(SplitLine, NumericArgumentsConvertOrFail) {
    // The skipped character may be anything, so the "x" does not reach the conversion.
    EXPECT_EQ(Protocol::StrToInt(SplitLine("volx12", 100).Argument), 12);
    EXPECT_EQ(Protocol::StrToInt(SplitLine("vol 35000", 100).Argument), 35000);
    EXPECT_THROW(Protocol::StrToInt(SplitLine("vol abc", 100).Argument), Protocol::ConvertError);
    // A missing argument becomes an empty text, which StrToInt refuses; it does not turn into 0.
    EXPECT_THROW(Protocol::StrToInt(SplitLine("shu", 100).Argument), Protocol::ConvertError);
    // SplitLine keeps the trailing space, and StrToInt refuses it.
    EXPECT_THROW(Protocol::StrToInt(SplitLine("vol 12 ", 100).Argument), Protocol::ConvertError);
}

TEST(SplitLine, LongScheduleArgumentKeeps91CharactersOfFolder) {
    const auto line = SplitLine("sha " + Long120, Protocol::ServiceArgumentLimit("sha"));
    // The cut falls entirely on the folder, because it comes last: 100 characters less 1 for the
    // day and 4 for each time leave 91. An ASSERT is used since the parts below rest on this
    // length.
    ASSERT_EQ(line.Argument.size(), 100u);
    const auto entry = Protocol::SplitShedule(line.Argument);
    EXPECT_EQ(entry.Day, "1");
    EXPECT_EQ(entry.From, "0830");
    EXPECT_EQ(entry.To, "1200");
    EXPECT_EQ(entry.Folder, std::string(91, 'F'));
}

// The space is written even when there is no argument, so "frf" becomes four characters long.
TEST(BuildLine, WritesNameSpaceArgument) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {BuildLine("vol", "35000"), "vol 35000"},
        {BuildLine("frf"), "frf "},
        {BuildLine("fcl", ""), "fcl "},
        {BuildLine("tra"), "tra "},
        {BuildLine("fcu", "Night Mix"), "fcu Night Mix"},
        {BuildLine("sha", "622002359Night Mix"), "sha 622002359Night Mix"},
        {BuildLine("shd", Protocol::IntToStr(2)), "shd 2"}};
    for (const auto& [built, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(built, expected);
    }
}

// Only the single separator is removed on reading, so an argument that itself begins with a space
// survives, as do bytes outside ASCII. The limit of 255 is well above these lengths, so nothing is
// cut.
TEST(BuildLine, SplitGivesBackNameAndArgument) {
    for (const std::string argument : {"", "Jazz", "Night Mix", " leading", "x\xd0\xb9z"}) {
        SCOPED_TRACE(argument);
        const auto line = SplitLine(BuildLine("fad", argument), 255);
        EXPECT_EQ(line.Name, "fad");
        EXPECT_EQ(line.Argument, argument);
    }
}

} // namespace
