/*
 * Pins down two helpers for times of day as text: one renders a time point as four digits, the
 * other tests such digits against two bounds.
 */
#include "PlayThread.h"
#include "ServiceFixture.h"

#include "Integer.h"

#include <gtest/gtest.h>

using namespace TestSupport;

TEST(TimeToHHMM, GivesFourDigitsOfTheLocalTimeOfDay) {
    EXPECT_EQ(TimeToHHMM(LocalTimePoint(2026, 12, 14, 9, 5, 40)), "0905");
    EXPECT_EQ(TimeToHHMM(LocalTimePoint(2026, 12, 14, 13, 30, 0)), "1330");
    EXPECT_EQ(TimeToHHMM(LocalTimePoint(2026, 12, 14, 0, 0, 0)), "0000");
    EXPECT_EQ(TimeToHHMM(LocalTimePoint(2026, 12, 14, 23, 59, 59)), "2359");
}

TEST(InRange, IncludesBothBoundsAndComparesUnsigned) {
    struct Case {
        const char *Time, *From, *To;
        bool Expected;
    };
    // The range does not wrap at midnight: 2200..0200 holds neither 2300 nor 0100. Taken as
    // unsigned, -1 becomes a huge lower bound, so 0100 lies below it.
    for (const auto& c : std::vector<Case>{{"0900", "0900", "1000", true},
                                           {"1000", "0900", "1000", true},
                                           {"0859", "0900", "1000", false},
                                           {"1001", "0900", "1000", false},
                                           {"0900", "0900", "0900", true},
                                           {"2300", "2200", "0200", false},
                                           {"0100", "2200", "0200", false},
                                           {"0100", "-1", "0200", false}}) {
        SCOPED_TRACE(std::string(c.Time) + " in " + c.From + ".." + c.To);
        EXPECT_EQ(InRange(c.Time, c.From, c.To), c.Expected);
    }
    // 09:00 and an empty bound do not convert, and that throws instead of giving false.
    EXPECT_THROW(InRange("0900", "09:00", "1000"), Protocol::ConvertError);
    EXPECT_THROW(InRange("0900", "", "1000"), Protocol::ConvertError);
}
