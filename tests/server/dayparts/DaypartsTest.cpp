#include "Dayparts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Monday 14 December 2026 at hh:mm, plus `days`, on the local wall clock.
WallMinute At(int days, int hh, int mm) {
    using namespace std::chrono;
    const auto monday = sys_days{year{2026} / December / 14}.time_since_epoch().count();
    return (monday + days) * Protocol::MinutesPerDay + hh * 60 + mm;
}

std::string Name(WallMinute minute) {
    static const char* const names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    return std::string(names[WeekdayOf(minute)]) + " " + Protocol::FormatHHMM(MinuteOfDay(minute));
}

// Looks at the clock from `from` to `to` as the player does, a few times each minute, and tells
// what acted when.
std::vector<std::string> Walk(Dayparts& dayparts, WallMinute from, WallMinute to) {
    std::vector<std::string> acted;
    for (auto minute = from; minute <= to; ++minute)
        for (int look = 0; look < 3; ++look) {
            const auto edges = dayparts.Check(minute);
            if (edges.Volume)
                acted.push_back(Name(minute) + " vol " + std::to_string(*edges.Volume));
            if (edges.Open)
                acted.push_back(Name(minute) + (*edges.Open ? " open" : " close"));
        }
    return acted;
}

OpeningHours Week(std::initializer_list<const char*> values) {
    OpeningHours week;
    int weekday = 1; // Monday first, as the week is listed
    for (const char* value : values) {
        week.Days[static_cast<std::size_t>(weekday % 7)] = *Protocol::ParseDayHours(value);
        ++weekday;
    }
    return week;
}

// mon..sun: a day window, closed, all day, a morning, two windows past midnight (Friday's into
// a closed Saturday, Saturday's into Sunday), Sunday's afternoon.
const OpeningHours ShopWeek =
    Week({"0900-2000", "closed", "", "0800-1700", "1800-0200", "closed", "1000-1600"});

std::unique_ptr<Dayparts> Configured(const OpeningHours& week, const VolumeSteps& steps = {}) {
    auto dayparts = std::make_unique<Dayparts>();
    dayparts->Configure(week, steps);
    return dayparts;
}

} // namespace

TEST(Dayparts, EveryEdgeOfAWeekActsOnceAtItsMinute) {
    const auto owned = Configured(ShopWeek);
    auto& dayparts = *owned;
    EXPECT_FALSE(dayparts.Begin(At(0, 0, 0)));
    EXPECT_THAT(Walk(dayparts, At(0, 0, 0), At(7, 0, 0)),
                ElementsAre("mon 0900 open", "mon 2000 close", "wed 0000 open", "thu 0000 close",
                            "thu 0800 open", "thu 1700 close", "fri 1800 open", "sat 0200 close",
                            "sun 1000 open", "sun 1600 close"));
}

TEST(Dayparts, AWindowPastMidnightBelongsToTheDayItOpenedOn) {
    struct Case {
        WallMinute Minute;
        bool Open;
    };
    for (const auto& c :
         {Case{At(4, 17, 59), false}, Case{At(4, 18, 0), true}, Case{At(5, 1, 59), true},
          Case{At(5, 2, 0), false}, Case{At(5, 18, 0), false}, // Saturday is closed, its window too
          Case{At(6, 0, 30), false}, Case{At(1, 12, 0), false}, Case{At(2, 23, 59), true},
          Case{At(0, 8, 59), false}}) {
        SCOPED_TRACE(Name(c.Minute));
        EXPECT_EQ(ShopWeek.IsOpen(c.Minute), c.Open);
    }
    // A window past midnight into a day that is closed, then open all day.
    const auto week = Week({"2200-0300", "closed", "", "", "", "", ""});
    EXPECT_TRUE(week.IsOpen(At(1, 2, 59)));
    EXPECT_FALSE(week.IsOpen(At(1, 3, 0)));
}

TEST(Dayparts, WithoutHoursNothingEverActs) {
    const auto owned = Configured(OpeningHours{});
    auto& dayparts = *owned;
    EXPECT_TRUE(dayparts.Begin(At(0, 0, 0)));
    EXPECT_THAT(Walk(dayparts, At(0, 0, 0), At(7, 0, 0)), IsEmpty());
    EXPECT_THAT(dayparts.StateLines(), IsEmpty());
}

struct Jump {
    const char* Name;
    WallMinute Before; // the clock runs up to here
    WallMinute After;  // then shows this, and runs on to `Until`
    WallMinute Until;
    std::vector<std::string> Acted; // from the jump on
};

void PrintTo(const Jump& jump, std::ostream* out) {
    *out << jump.Name;
}

class ClockJump : public testing::TestWithParam<Jump> {};

TEST_P(ClockJump, ActsOnTheLatestEdgePassedAndNeverTwice) {
    VolumeSteps steps;
    steps.Set(*Protocol::ParseStepKey("0830"), 18000);
    steps.Set(*Protocol::ParseStepKey("sat.0130"), 9000);
    const auto owned = Configured(ShopWeek, steps);
    auto& dayparts = *owned;
    dayparts.Begin(At(0, 0, 0));
    Walk(dayparts, At(0, 0, 0), GetParam().Before);
    EXPECT_THAT(Walk(dayparts, GetParam().After, GetParam().Until),
                testing::ElementsAreArray(GetParam().Acted));
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, ClockJump,
    testing::Values(
        // Daylight saving time ends: 02:00-02:59 comes twice; Saturday's 02:00 close and its
        // 01:30 step act once.
        Jump{"SummerTimeEnds", At(5, 2, 59), At(5, 1, 0), At(5, 3, 30), {}},
        // Set back past an edge that acted: the service stays as that edge left it.
        Jump{"SetBackBeforeTheClose", At(0, 20, 5), At(0, 19, 0), At(0, 20, 30), {}},
        // Set back a day: the edges and steps of that day acted already.
        Jump{"SetBackADay", At(1, 10, 0), At(0, 19, 0), At(1, 10, 0), {}},
        // Daylight saving time begins, or the service was held up: the skipped edge acts late.
        Jump{"ForwardOverTheOpening", At(0, 8, 59), At(0, 9, 30), At(0, 9, 31), {"mon 0930 open"}},
        // Over a whole window: the service ends as its close left it, with the step passed.
        Jump{"ForwardOverAWindow",
             At(0, 8, 0),
             At(0, 21, 0),
             At(0, 21, 1),
             {"mon 2100 vol 18000", "mon 2100 close"}},
        Jump{"ForwardDays",
             At(0, 10, 0),
             At(3, 9, 0),
             At(3, 9, 1),
             {"thu 0900 vol 18000", "thu 0900 open"}},
        Jump{"ForwardMoreThanAWeek",
             At(0, 10, 0),
             At(13, 11, 0),
             At(13, 11, 1),
             {"sun 1100 vol 18000", "sun 1100 open"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Dayparts, VolumeStepsActOnTheirDayOrEveryDayOnce) {
    VolumeSteps steps;
    for (const auto& [key, volume] :
         {std::pair{"0900", 18000}, {"1700", 30000}, {"sat.0900", 10000}, {"sun.1200", 5000}})
        ASSERT_TRUE(steps.Set(*Protocol::ParseStepKey(key), volume));
    const auto owned = Configured(OpeningHours{}, steps);
    auto& dayparts = *owned;
    dayparts.Begin(At(4, 0, 0));
    EXPECT_THAT(Walk(dayparts, At(4, 0, 0), At(7, 0, 0)),
                ElementsAre("fri 0900 vol 18000", "fri 1700 vol 30000", "sat 0900 vol 10000",
                            "sat 1700 vol 30000", "sun 0900 vol 18000", "sun 1200 vol 5000",
                            "sun 1700 vol 30000"));
    EXPECT_THAT(dayparts.StateLines(), ElementsAre("vsa 0900=18000", "vsa 1700=30000",
                                                   "vsa sun.1200=5000", "vsa sat.0900=10000"));
}

TEST(Dayparts, ChangedHoursActAtTheirNextEdgeAndAreListedForNewClients) {
    const auto owned = Configured(ShopWeek);
    auto& dayparts = *owned;
    dayparts.Begin(At(0, 10, 0));
    Walk(dayparts, At(0, 10, 0), At(0, 10, 30));
    // Monday now opens at 11:00: the service is not stopped for it, and opens again at 11:00.
    dayparts.SetHours(1, *Protocol::ParseDayHours("1100-1200"));
    EXPECT_THAT(Walk(dayparts, At(0, 10, 31), At(0, 12, 30)),
                ElementsAre("mon 1100 open", "mon 1200 close"));
    EXPECT_THAT(dayparts.StateLines(),
                ElementsAre("hrs mon=1100-1200", "hrs tue=closed", "hrs thu=0800-1700",
                            "hrs fri=1800-0200", "hrs sat=closed", "hrs sun=1000-1600"));
}

TEST(Dayparts, StepsAreBoundedButAnExistingOneCanAlwaysChange) {
    Dayparts dayparts;
    for (int minute = 0; minute < static_cast<int>(VolumeSteps::Limit); ++minute)
        ASSERT_TRUE(dayparts.SetStep({-1, minute}, minute));
    EXPECT_FALSE(dayparts.CanSetStep({1, 0}));
    EXPECT_FALSE(dayparts.SetStep({1, 0}, 5));
    EXPECT_TRUE(dayparts.CanSetStep({-1, 0}));
    EXPECT_TRUE(dayparts.SetStep({-1, 0}, 5));
    EXPECT_TRUE(dayparts.RemoveStep({-1, 0}));
    EXPECT_FALSE(dayparts.RemoveStep({-1, 0}));
    EXPECT_TRUE(dayparts.SetStep({1, 0}, 5));
}

namespace {

// Central European time with its summer time, for the length of a test.
class CentralEuropeanTime {
public:
    CentralEuropeanTime() {
        if (const char* tz = std::getenv("TZ"))
            Saved = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    ~CentralEuropeanTime() {
        if (Saved)
            ::setenv("TZ", Saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> Saved;
};

// Looks at the local clock each minute of the first two hours (UTC) of `day`, as the player would.
std::vector<std::string> WalkUtc(Dayparts& dayparts, std::chrono::sys_days day) {
    std::vector<std::string> acted;
    const auto start = std::chrono::system_clock::time_point(day);
    dayparts.Begin(LocalWallMinute(start));
    for (int minute = 1; minute <= 120; ++minute) {
        const auto local = LocalWallMinute(start + std::chrono::minutes(minute));
        const auto edges = dayparts.Check(local);
        if (edges.Volume)
            acted.push_back(Name(local) + " vol " + std::to_string(*edges.Volume));
        if (edges.Open)
            acted.push_back(Name(local) + (*edges.Open ? " open" : " close"));
    }
    return acted;
}

} // namespace

TEST(Dayparts, SummerTimeOnTheLocalClockNeitherRepeatsNorSkipsAnEdge) {
    const CentralEuropeanTime zone;
    using namespace std::chrono;
    VolumeSteps steps;
    steps.Set(*Protocol::ParseStepKey("sun.0230"), 20000);
    OpeningHours week;
    week.Days[0] = *Protocol::ParseDayHours("0230-2000");
    // 25 October 2026: 02:00-02:59 comes twice; the edge and the step of 02:30 act once.
    const auto autumn = Configured(week, steps);
    EXPECT_THAT(WalkUtc(*autumn, sys_days{year{2026} / October / 25}),
                ElementsAre("sun 0230 vol 20000", "sun 0230 open"));
    // 29 March 2026: 02:30 never comes; they act at 03:00 instead.
    const auto spring = Configured(week, steps);
    EXPECT_THAT(WalkUtc(*spring, sys_days{year{2026} / March / 29}),
                ElementsAre("sun 0300 vol 20000", "sun 0300 open"));
}
