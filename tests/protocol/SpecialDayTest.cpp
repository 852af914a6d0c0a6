/*
 * Tests the settings for special days, written as a date key, an equals sign and a value.
 * ParseDateArgument reads such a line strictly and FormatDateArgument writes it back in one fixed
 * form, while DateProblem gives the reason for a refusal. ParseDateKey reads the key alone, which
 * is a single date, a range of dates or a yearly date without a year. Covers tells whether a key
 * applies to a day, and MoreSpecific decides between two keys. Each table below feeds one
 * parameterised test.
 */
#include "SpecialDay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Protocol;

namespace {

// One argument with its expected outcome: either Echo holds the normal form, or Echo is empty and
// Problem names a fragment of the message.
struct DateCase {
    const char* Argument;
    std::optional<std::string> Echo; // how it is stored and sent back; nothing when refused
    const char* Problem = "";        // a part of the reason given for a refusal
};

// GoogleTest finds this overload through the namespace of its argument and uses it to show a
// parameter, so a failing case is named by its text and not by the bytes of the struct.
void PrintTo(const DateCase& c, std::ostream* out) {
    *out << '"' << c.Argument << '"';
}

class DateArgument : public testing::TestWithParam<DateCase> {};

TEST_P(DateArgument, IsReadStrictlyAndWrittenInOneForm) {
    const auto setting = ParseDateArgument(GetParam().Argument);
    // This has to stop the test on a mismatch, because the branch below dereferences Echo whenever
    // the setting is present.
    ASSERT_EQ(setting.has_value(), GetParam().Echo.has_value());
    if (setting) {
        EXPECT_EQ(FormatDateArgument(*setting), *GetParam().Echo);
        // Reading the normal form again must give the same value, so a setting that is stored and
        // loaded does not drift.
        EXPECT_EQ(ParseDateArgument(*GetParam().Echo)->Value, setting->Value);
    } else {
        // Only a fragment is searched for, so the wording around it may change. The full message
        // is printed on failure.
        EXPECT_NE(DateProblem(GetParam().Argument).find(GetParam().Problem), std::string::npos)
            << DateProblem(GetParam().Argument);
    }
}

// Letter case is accepted in "CLOSED" and "Folder=" but written back in lower case. A value that
// begins with "folder=" takes everything after it as the name, so "folder=Xmas;0900-1400" is a
// folder called "Xmas;0900-1400", and hours must come first to be read as hours. Hours may run
// past midnight, as in 2000-0200, but equal ends such as 0900-0900 are refused. A yearly 29
// February is accepted, while 29 February 2026 is not, because that year has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateArgument,
    testing::Values(
        DateCase{"2026-12-25=closed", "2026-12-25=closed"},
        DateCase{"2026-12-25=CLOSED", "2026-12-25=closed"},
        DateCase{"2026-12-24=0900-1400", "2026-12-24=0900-1400"},
        DateCase{"2026-12-31=2000-0200", "2026-12-31=2000-0200"}, // past midnight
        DateCase{"2026-12-01..2026-12-31=folder=Xmas", "2026-12-01..2026-12-31=folder=Xmas"},
        DateCase{"2026-12-24=0900-1400;folder=Xmas", "2026-12-24=0900-1400;folder=Xmas"},
        DateCase{"2026-12-24=0900-1400;Folder=Xmas", "2026-12-24=0900-1400;folder=Xmas"},
        DateCase{"2026-12-24=folder=Rock;Roll", "2026-12-24=folder=Rock;Roll"},
        DateCase{"2026-12-24=folder=Рождество", "2026-12-24=folder=Рождество"},
        DateCase{"--12-25=closed", "--12-25=closed"}, DateCase{"--02-29=closed", "--02-29=closed"},
        DateCase{"2026-12-31..2027-01-01=closed", "2026-12-31..2027-01-01=closed"},
        DateCase{"2026-12-31..2026-12-31=closed", "2026-12-31..2026-12-31=closed"},
        DateCase{"2028-02-29=closed", "2028-02-29=closed"},
        // Keys that are no date, or not one that exists.
        DateCase{"2026-02-29=closed", std::nullopt, "существующая"},
        DateCase{"2026-13-01=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{"2026-12-32=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{"2026-1-5=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{"26-12-25=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{"2026/12/25=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{" 2026-12-25=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{"--13-01=closed", std::nullopt, "--ММ-ДД"},
        DateCase{"--02-30=closed", std::nullopt, "--ММ-ДД"},
        DateCase{"--12-24..--12-26=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{"2027-01-01..2026-12-31=closed", std::nullopt, "конец диапазона раньше"},
        DateCase{"2026-12-01..=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        DateCase{"2026-12-01...2026-12-02=closed", std::nullopt, "ГГГГ-ММ-ДД"},
        // Values.
        DateCase{"2026-12-24=", std::nullopt, "ожидается closed"},
        DateCase{"2026-12-24=open", std::nullopt, "ожидается closed"},
        DateCase{"2026-12-24=0900-0900", std::nullopt, "ожидается closed"},
        DateCase{"2026-12-24=2400-0100", std::nullopt, "ожидается closed"},
        DateCase{"2026-12-24=0900-1400;", std::nullopt, "ожидается closed"},
        DateCase{"2026-12-24=0900-1400;Xmas", std::nullopt, "ожидается closed"},
        DateCase{"2026-12-24=closed;folder=Xmas", std::nullopt, "ожидается closed"},
        DateCase{"2026-12-24=folder=Xmas;0900-1400", "2026-12-24=folder=Xmas;0900-1400"},
        DateCase{"2026-12-24=folder=", std::nullopt, "имя папки не простое"},
        DateCase{"2026-12-24=folder=..", std::nullopt, "имя папки не простое"},
        DateCase{"2026-12-24=folder=a/b", std::nullopt, "имя папки не простое"},
        DateCase{"2026-12-24=folder=c:x", std::nullopt, "имя папки не простое"},
        DateCase{"2026-12-24=0900-1400;folder=../etc", std::nullopt, "имя папки не простое"},
        DateCase{"2026-12-24", std::nullopt, "ожидается дата=значение"},
        DateCase{"", std::nullopt, "ожидается дата=значение"}));

// A key, a day written as a single date, and whether the key applies on that day.
struct Cover {
    const char* Key;
    const char* Day;
    bool Covered;
};

class KeyCovers : public testing::TestWithParam<Cover> {};

TEST_P(KeyCovers, BothEndsOfARangeAndEveryYearOfAYearlyDate) {
    const auto key = ParseDateKey(GetParam().Key);
    // The day goes through the same parser as the key, and its First is the date that Covers is
    // asked about.
    const auto day = ParseDateKey(GetParam().Day);
    ASSERT_TRUE(key && day);
    EXPECT_EQ(key->Covers(day->First), GetParam().Covered);
}

// The range across New Year is tried one day before, on and after its ends. A yearly 29 February
// applies in 2028 and does not move to 1 March in 2027.
INSTANTIATE_TEST_SUITE_P(Cases, KeyCovers,
                         testing::Values(Cover{"2026-12-24", "2026-12-24", true},
                                         Cover{"2026-12-24", "2026-12-25", false},
                                         Cover{"2026-12-24", "2027-12-24", false},
                                         Cover{"2026-12-31..2027-01-01", "2026-12-30", false},
                                         Cover{"2026-12-31..2027-01-01", "2026-12-31", true},
                                         Cover{"2026-12-31..2027-01-01", "2027-01-01", true},
                                         Cover{"2026-12-31..2027-01-01", "2027-01-02", false},
                                         Cover{"--12-25", "2026-12-25", true},
                                         Cover{"--12-25", "2031-12-25", true},
                                         Cover{"--12-25", "2026-12-26", false},
                                         Cover{"--02-29", "2028-02-29", true},
                                         Cover{"--02-29", "2027-03-01", false}));

// Two keys that can apply to the same day, with the one that must decide named first.
struct Precedence {
    const char* Winner;
    const char* Other;
};

class KeyPrecedence : public testing::TestWithParam<Precedence> {};

TEST_P(KeyPrecedence, TheMoreSpecificKeyDecides) {
    const auto winner = ParseDateKey(GetParam().Winner);
    const auto other = ParseDateKey(GetParam().Other);
    ASSERT_TRUE(winner && other);
    // Both directions are checked, so a comparison that answers true for either order fails.
    EXPECT_TRUE(MoreSpecific(*winner, *other));
    EXPECT_FALSE(MoreSpecific(*other, *winner));
}

// The kind of key decides before its length: a single date beats even a range of that one day, and
// a range of the whole year beats a yearly date. Between ranges the shorter wins, 7 days over 31.
// The last pair are both 5 days long, so the start on the 22nd beats the one on the 20th.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyPrecedence,
    testing::Values(Precedence{"2026-12-24", "2026-12-01..2026-12-31"},
                    Precedence{"2026-12-24", "2026-12-24..2026-12-24"},
                    Precedence{"2026-12-24", "--12-24"},
                    Precedence{"2026-01-01..2026-12-31", "--12-24"},
                    Precedence{"2026-12-20..2026-12-26", "2026-12-01..2026-12-31"},
                    // As long: the one that begins later.
                    Precedence{"2026-12-22..2026-12-26", "2026-12-20..2026-12-24"}));

TEST(DateKey, AnEqualKeyDecidesNothingOverItself) {
    for (const char* text : {"2026-12-24", "2026-12-01..2026-12-31", "--12-24"}) {
        const auto key = ParseDateKey(text);
        ASSERT_TRUE(key);
        // The order is strict: a key compared with itself must give false, as sorting and
        // searching for the best key rely on.
        EXPECT_FALSE(MoreSpecific(*key, *key)) << text;
    }
}

} // namespace
