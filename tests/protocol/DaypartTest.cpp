/*
 * Checks the text forms of opening hours per weekday and of timed volume steps. Two parameterized
 * tests send each argument through its parser and compare acceptance, then compare the formatted
 * setting with the expected echo, so differently spelt inputs must end in one form. The last test
 * calls the smaller key, time and hours helpers directly.
 */
#include "Daypart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Protocol;

namespace {

struct HoursCase {
    const char* Argument;
    std::optional<std::string> Echo; // how it is sent back; nothing when refused
};

void PrintTo(const HoursCase& c, std::ostream* out) {
    *out << '"' << c.Argument << '"';
}

class HoursArgument : public testing::TestWithParam<HoursCase> {};

TEST_P(HoursArgument, IsReadStrictlyAndWrittenInOneForm) {
    const auto setting = ParseHoursArgument(GetParam().Argument);
    // Comparing has_value on both sides covers refused and accepted rows alike; the echo is read
    // only once both are known to hold a value.
    ASSERT_EQ(setting.has_value(), GetParam().Echo.has_value());
    if (setting) {
        EXPECT_EQ(FormatHoursArgument(*setting), *GetParam().Echo);
    }
}

// The end may lie before the start, as in 1800-0200, but equal times are refused. Times need
// exactly four digits, with hours up to 23 and minutes up to 59. An empty value and "closed" are
// both accepted and stay distinct when written back.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoursArgument,
    testing::Values(
        HoursCase{"mon=0900-2000", "mon=0900-2000"},
        HoursCase{"sun=1800-0200", "sun=1800-0200"}, // past midnight
        HoursCase{"sat=0000-2359", "sat=0000-2359"}, HoursCase{"tue=", "tue="},
        HoursCase{"wed=closed", "wed=closed"}, HoursCase{"THU=Closed", "thu=closed"},
        HoursCase{"fri=0900-0900", std::nullopt}, // no length
        HoursCase{"mon=2400-0100", std::nullopt}, HoursCase{"mon=0960-1000", std::nullopt},
        HoursCase{"mon=900-2000", std::nullopt}, HoursCase{"mon=0900-2000 ", std::nullopt},
        HoursCase{"mon= 0900-2000", std::nullopt}, HoursCase{"mon=0900_2000", std::nullopt},
        HoursCase{"mon=09a0-2000", std::nullopt}, HoursCase{"mon=open", std::nullopt},
        HoursCase{"monday=closed", std::nullopt}, HoursCase{"1=closed", std::nullopt},
        HoursCase{"mon", std::nullopt}, HoursCase{"", std::nullopt},
        HoursCase{"=closed", std::nullopt}, HoursCase{"mon=closed=x", std::nullopt}));

struct StepCase {
    const char* Argument;
    std::optional<std::string> Echo;
};

void PrintTo(const StepCase& c, std::ostream* out) {
    *out << '"' << c.Argument << '"';
}

class StepArgument : public testing::TestWithParam<StepCase> {};

TEST_P(StepArgument, IsReadStrictlyAndWrittenInOneForm) {
    const auto setting = ParseStepArgument(GetParam().Argument);
    ASSERT_EQ(setting.has_value(), GetParam().Echo.has_value());
    if (setting) {
        EXPECT_EQ(FormatStepArgument(*setting), *GetParam().Echo);
    }
}

// The weekday is optional and is followed by a dot. Values run from 0 to 65535 and may be given in
// hexadecimal with '$', but come back in decimal, so "0000=$10" is echoed as "0000=16".
INSTANTIATE_TEST_SUITE_P(
    Cases, StepArgument,
    testing::Values(StepCase{"0900=18000", "0900=18000"}, StepCase{"mon.0900=0", "mon.0900=0"},
                    StepCase{"SUN.2359=65535", "sun.2359=65535"}, StepCase{"0000=$10", "0000=16"},
                    StepCase{"0900=65536", std::nullopt}, StepCase{"0900=-1", std::nullopt},
                    StepCase{"0900=", std::nullopt}, StepCase{"0900=loud", std::nullopt},
                    StepCase{"0900=1 ", std::nullopt}, StepCase{"2400=1", std::nullopt},
                    StepCase{"mon0900=1", std::nullopt}, StepCase{"mon.900=1", std::nullopt},
                    StepCase{"xyz.0900=1", std::nullopt}, StepCase{"mon.0900", std::nullopt},
                    StepCase{"=1", std::nullopt}, StepCase{"", std::nullopt}));

TEST(Daypart, StepKeysAndTimesMatchTheirFileForm) {
    // A step key holds the weekday number and the minutes since midnight: fri.1730 gives day 5 and
    // 17 * 60 + 30 = 1050. Without a weekday the day is -1.
    EXPECT_EQ(ParseStepKey("fri.1730"), (StepKey{5, 17 * 60 + 30}));
    EXPECT_EQ(ParseStepKey("0000"), (StepKey{-1, 0}));
    // The key parser must use up its whole text, so a key with its value still attached is
    // refused.
    EXPECT_FALSE(ParseStepKey("fri.1730=1"));
    EXPECT_EQ(FormatHHMM(9 * 60 + 5), "0905");
    EXPECT_EQ(ParseHHMM("2359"), 23 * 60 + 59);
    // Empty hours are valid input here and give a default DayHours.
    EXPECT_EQ(ParseDayHours(""), DayHours{});
}

} // namespace
