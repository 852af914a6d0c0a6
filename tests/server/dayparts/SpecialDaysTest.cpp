/*
 * Tests the rules for special days without a running service: which entry gives a date its hours
 * and its folder, how many entries fit, how their hours replace a weekday's, and when the folder
 * is switched and switched back. Shop builds one overlapping calendar for both the precedence and
 * the opening hours tests, so changing an entry there can alter the expectations of both. Dates
 * are counted in days, with 1970-01-01 as day 0.
 */
#include "SpecialDays.h"
#include "DateFolder.h"
#include "OpeningHours.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text must be a valid key, since the parse result is dereferenced directly; for a range this
// gives its first day.
std::int64_t Day(const char* date) {
    return Protocol::ParseDateKey(date)->First;
}

// Entries that overlap in every way the precedence knows.
SpecialDays Shop() {
    SpecialDays days;
    // A single date beats a range, a shorter range beats a longer one, between equal ones the
    // later start wins, and a yearly date comes last.
    for (const char* entry : {
             "2026-12-01..2026-12-31=folder=December",
             "2026-12-20..2026-12-27=1000-1800",
             "2026-12-22..2026-12-29=1100-1700", // as long as the one above, begins later
             "2026-12-24=0900-1400",
             "--12-25=closed",
             "--12-26=folder=Boxing",
             "2026-12-31..2027-01-01=folder=NewYear",
             "2027-01-01=closed",
         })
        EXPECT_TRUE(days.Set(*Protocol::ParseDateArgument(entry))) << entry;
    return days;
}

struct DayCase {
    const char* Date;
    const char* Hours; // "" for none of its own
    const char* Folder;
};

void PrintTo(const DayCase& c, std::ostream* out) {
    *out << c.Date;
}

class SpecialDayPlan : public testing::TestWithParam<DayCase> {};

TEST_P(SpecialDayPlan, HoursAndFolderComeEachFromTheMostSpecificEntryThatHasThem) {
    const auto days = Shop();
    const auto hours = days.HoursOn(Day(GetParam().Date));
    EXPECT_EQ(hours ? Protocol::FormatDayHours(*hours) : "", GetParam().Hours);
    EXPECT_EQ(days.FolderOn(Day(GetParam().Date)), GetParam().Folder);
}

// 25 December 2026 lies in two ranges of eight days, 20..27 and 22..29; the later start wins with
// 1100-1700, and the yearly closing loses to it. On 24 December the single date gives the hours
// but has no folder, so December comes from the month's range. A year later no range applies, and
// the yearly entries show.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialDayPlan,
    testing::Values(DayCase{"2026-11-30", "", ""}, DayCase{"2026-12-01", "", "December"},
                    DayCase{"2026-12-20", "1000-1800", "December"},
                    DayCase{"2026-12-22", "1100-1700", "December"},
                    DayCase{"2026-12-24", "0900-1400", "December"},
                    DayCase{"2026-12-25", "1100-1700", "December"}, // a range over a yearly date
                    DayCase{"2026-12-26", "1100-1700", "December"},
                    DayCase{"2026-12-30", "", "December"},
                    DayCase{"2026-12-31", "", "NewYear"}, // the shorter range
                    DayCase{"2027-01-01", "closed", "NewYear"}, DayCase{"2027-01-02", "", ""},
                    DayCase{"2027-12-25", "closed", ""}, DayCase{"2027-12-26", "", "Boxing"},
                    DayCase{"2028-12-26", "", "Boxing"}));

TEST(SpecialDays, AreBoundedButAnExistingOneCanAlwaysChangeOrGo) {
    SpecialDays days;
    const auto first = *Protocol::ParseDateArgument("1970-01-01=closed");
    // Fills the table to its limit with one closed entry per day from day 0, each under its own
    // key.
    for (std::int64_t day = 0; day < static_cast<std::int64_t>(SpecialDays::Limit); ++day) {
        auto setting = first;
        setting.Key.First = setting.Key.Last = day;
        ASSERT_TRUE(days.Set(setting));
    }
    EXPECT_FALSE(days.Set(*Protocol::ParseDateArgument("--12-25=closed")));
    EXPECT_FALSE(days.Has(*Protocol::ParseDateKey("--12-25")));
    // The table is full, but day 0 already has an entry, so this replaces its hours and needs no
    // new place.
    EXPECT_TRUE(days.Set(*Protocol::ParseDateArgument("1970-01-01=0900-1000")));
    EXPECT_EQ(Protocol::FormatDayHours(*days.HoursOn(0)), "0900-1000");
    EXPECT_TRUE(days.Remove(first.Key));
    EXPECT_FALSE(days.Remove(first.Key));
    // The removal freed one place, so the yearly date refused above now fits.
    EXPECT_TRUE(days.Set(*Protocol::ParseDateArgument("--12-25=closed")));
}

TEST(OpeningHours, ASpecialDayReplacesItsWeekdaysHoursAndNoOther) {
    OpeningHours week;
    week.Days.fill(*Protocol::ParseDayHours("0800-2000"));
    week.Dates = Shop();
    // Gives minutes counted from the start of 1970-01-01, the unit IsOpen is asked in.
    const auto at = [](const char* date, int hour) {
        return Day(date) * Protocol::MinutesPerDay + hour * 60;
    };
    EXPECT_TRUE(week.IsOpen(at("2026-11-30", 19)));
    EXPECT_TRUE(week.IsOpen(at("2026-12-21", 17))); // 1000-1800
    EXPECT_FALSE(week.IsOpen(at("2026-12-21", 19)));
    // The other range, 1000-1800, would still be open at 17:00.
    EXPECT_FALSE(week.IsOpen(at("2026-12-23", 17))); // 1100-1700
    EXPECT_TRUE(week.IsOpen(at("2026-12-24", 9)));
    EXPECT_FALSE(week.IsOpen(at("2026-12-24", 14)));
    EXPECT_FALSE(week.IsOpen(at("2027-01-01", 12)));
    EXPECT_TRUE(week.IsOpen(at("2027-01-02", 8)));
    EXPECT_FALSE(week.IsOpen(at("2027-12-25", 12))); // closed every year
    // This yearly entry has only a folder, so the weekday's 0800-2000 stands, with 08:00 included.
    EXPECT_TRUE(week.IsOpen(at("2027-12-26", 8)));
}

// Day by day: the special folder once at the day's first look, held while its days last, the
// usual folder back after them; a folder chosen meanwhile is the one to come back to.
TEST(DateFolder, TakesTheDayOnceAndGivesTheUsualFolderBack) {
    using Kind = DateFolder::Step::Kind;
    // One object passes through all the rows, so their order matters: Jazz, chosen during Xmas,
    // replaces Demo as the folder to return to.
    DateFolder dated;
    dated.Chosen("Demo");
    const struct {
        const char* Wanted;
        const char* Chosen; // by a client before the look, if any
        Kind Type;
        const char* To;
    } days[] = {
        {"", "", Kind::None, ""},         {"December", "", Kind::Impose, "December"},
        {"December", "", Kind::Hold, ""}, {"Xmas", "", Kind::Impose, "Xmas"},
        {"Xmas", "Jazz", Kind::Hold, ""}, // a client's folder during the day holds
        {"", "", Kind::Back, "Jazz"},     {"", "", Kind::None, ""},
    };
    for (const auto& day : days) {
        if (*day.Chosen)
            dated.Chosen(day.Chosen);
        const auto step = dated.Decide(day.Wanted);
        EXPECT_EQ(step.Type, day.Type) << day.Wanted;
        EXPECT_EQ(step.To, day.To) << day.Wanted;
    }
}

} // namespace
