/*
 * Holds the history's text formats to fixed examples: how a value becomes a CSV field and is split
 * out again, and which date range arguments are read or refused. The examples are rows of tables
 * that feed parameterised tests. A field is compared byte for byte and then read back, which keeps
 * writer and reader to the same rules. Ranges are read against a fixed day, so the real clock has
 * no say.
 */
#include "HistoryCsv.h"
#include "HistoryRange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

struct FieldCase {
    const char* Name;
    std::string Text;
    std::string Written;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.Name;
}

class HistoryField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HistoryField, IsWrittenAsOneCsvFieldAndReadsBack) {
    const auto& c = GetParam();
    EXPECT_EQ(HistoryCsv::Field(c.Text), c.Written);
    // Between two neighbours a badly quoted value shows as a wrong count: "Hits, vol. 2" without
    // its quotes would give four fields. The count is asserted because the indexes below rely on
    // it.
    const auto fields = HistoryCsv::Split("a," + c.Written + ",b");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "a");
    EXPECT_EQ(fields[2], "b");
    // What reads back is the text made valid, without line breaks.
    std::string expected = HistoryCsv::ValidUtf8(c.Text);
    // Where char is signed, the bytes of Cyrillic text are negative; without the cast they would
    // count as below 0x20 and become blanks.
    for (char& ch : expected)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    EXPECT_EQ(fields[1], expected);
}

// A lone quote is written as four: the opening one, the character doubled, the closing one. Bytes
// that are not UTF-8 give one U+FFFD each here, so the three bytes of a surrogate give three.
INSTANTIATE_TEST_SUITE_P(
    Fields, HistoryField,
    ::testing::Values(
        FieldCase{"Plain", "01 Intro.mp3", "01 Intro.mp3"}, FieldCase{"Empty", "", ""},
        FieldCase{"Comma", "Hits, vol. 2", "\"Hits, vol. 2\""},
        FieldCase{"Quotes", "say \"hi\".ogg", "\"say \"\"hi\"\".ogg\""},
        FieldCase{"OnlyAQuote", "\"", "\"\"\"\""},
        FieldCase{"Cyrillic", "Утро в лесу.flac", "Утро в лесу.flac"},
        FieldCase{"BlankAtTheEnds", " x ", "\" x \""}, FieldCase{"LineBreaks", "a\r\nb", "a  b"},
        FieldCase{"Latin1Byte", "caf\xE9.mp3", "caf\xEF\xBF\xBD.mp3"},
        FieldCase{"CutSequence", "\xD0", "\xEF\xBF\xBD"},
        FieldCase{"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        FieldCase{"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        FieldCase{"FourBytes", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HistoryRecord, JoinsFieldsAndAQuotedFieldMayHoldEverything) {
    // The three quotes that end the fourth field are the doubled one after b and the closing one.
    EXPECT_EQ(HistoryCsv::Record({"2026-12-14 09:00:00", "старт", "Jazz", "a,\"b\"", "", "x"}),
              "2026-12-14 09:00:00,старт,Jazz,\"a,\"\"b\"\"\",,x");
    EXPECT_THAT(HistoryCsv::Split("1,\"a,\"\"b\"\"\",,x"), ElementsAre("1", "a,\"b\"", "", "x"));
}

struct RangeCase {
    const char* Name;
    const char* Argument;
    const char* From; // empty: refused
    const char* To;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.Name;
}

class HistoryRangeArgument : public ::testing::TestWithParam<RangeCase> {};

TEST_P(HistoryRangeArgument, ReadsOrRefuses) {
    const auto& c = GetParam();
    const auto today = *Protocol::ParseHistoryDate("2026-12-16");
    if (std::string(c.From).empty()) {
        EXPECT_THROW(Protocol::ParseHistoryRange(c.Argument, today), Protocol::HistoryRangeError);
        // Parsing a refused argument again below would throw out of the test.
        return;
    }
    const auto range = Protocol::ParseHistoryRange(c.Argument, today);
    EXPECT_EQ(Protocol::FormatHistoryDate(range.From), c.From);
    EXPECT_EQ(Protocol::FormatHistoryDate(range.To), c.To);
}

// A single date runs up to today. Of two dates, the end may lie after today but the start may not.
// "+026-12-01" is as long as a date and is still refused for its sign.
INSTANTIATE_TEST_SUITE_P(
    Ranges, HistoryRangeArgument,
    ::testing::Values(
        RangeCase{"Today", "", "2026-12-16", "2026-12-16"},
        RangeCase{"FromToToday", "2026-12-01", "2026-12-01", "2026-12-16"},
        RangeCase{"Both", "2025-12-31 2026-01-01", "2025-12-31", "2026-01-01"},
        RangeCase{"OneDay", "2024-02-29 2024-02-29", "2024-02-29", "2024-02-29"},
        RangeCase{"NoLeapDay", "2026-02-29", "", ""},
        RangeCase{"Backwards", "2026-12-02 2026-12-01", "", ""},
        RangeCase{"FromAfterToday", "2026-12-17", "", ""},
        RangeCase{"WhollyAfterToday", "2026-12-20 2026-12-31", "", ""},
        RangeCase{"EndAfterToday", "2026-12-15 2026-12-31", "2026-12-15", "2026-12-31"},
        RangeCase{"Month13", "2026-13-01", "", ""}, RangeCase{"DayZero", "2026-12-00", "", ""},
        RangeCase{"Short", "2026-1-01", "", ""}, RangeCase{"Compact", "20261201", "", ""},
        RangeCase{"Path", "../../etc/passwd", "", ""}, RangeCase{"Signed", "+026-12-01", "", ""},
        RangeCase{"BeforeTheEpoch", "1969-12-31 2026-01-01", "", ""},
        RangeCase{"ThreeWords", "2026-12-01 2026-12-02 2026-12-03", "", ""},
        RangeCase{"TwoSpaces", "2026-12-01  2026-12-02", "", ""},
        RangeCase{"TrailingSpace", "2026-12-01 ", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HistoryDate, FormatsWhatItReads) {
    for (const char* text : {"1970-01-01", "2000-02-29", "2026-12-16", "9999-12-31"})
        EXPECT_EQ(Protocol::FormatHistoryDate(*Protocol::ParseHistoryDate(text)), text);
}

} // namespace
