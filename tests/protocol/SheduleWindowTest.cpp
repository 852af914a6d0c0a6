/*
 * Checks the rules a schedule window has to pass: the form of its hour and minute fields, the
 * range test on times written as digits, and the overlap of two windows. Times are compared as
 * whole numbers, so "0830" counts as 830, and text that does not convert raises ConvertError. Both
 * ends of a window belong to it, so two windows that share a single minute already meet.
 */
#include "SheduleWindow.h"
#include "Integer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SheduleWindow, TimeFieldsAreTwoDigitsWithinTheirBound) {
    struct Case {
        std::string Text;
        int Maximum;
        bool Accepted;
    };
    // Both the length and the digits count: "7" and "007" are within 23 but are not two characters
    // long, and " 1" has the length but not the digits.
    const std::vector<Case> cases{{"00", 23, true},  {"23", 23, true},   {"24", 23, false},
                                  {"59", 59, true},  {"60", 59, false},  {"7", 23, false},
                                  {"", 23, false},   {"007", 23, false}, {"-1", 23, false},
                                  {" 1", 23, false}, {"x1", 59, false},  {"1a", 59, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Protocol::IsTimeField(c.Text, c.Maximum), c.Accepted);
    }
}

TEST(SheduleWindow, OneCharacterGetsALeadingZero) {
    // Only a single character is padded. An empty field stays empty, so IsTimeField still refuses
    // it afterwards.
    EXPECT_EQ(Protocol::PadTimeField("7"), "07");
    EXPECT_EQ(Protocol::PadTimeField("17"), "17");
    EXPECT_EQ(Protocol::PadTimeField(""), "");
    EXPECT_EQ(Protocol::PadTimeField("123"), "123");
}

// The range test behind the overlap check: both ends included, unsigned.
TEST(SheduleWindow, InRangeIncludesBothEndsAndComparesUnsigned) {
    struct Case {
        std::string Value, Low, High;
        bool Inside;
    };
    // "-1" converts without an error but wraps to a large unsigned number, so it lies above 2359
    // and not below 0.
    const std::vector<Case> cases{
        {"0900", "0800", "1000", true},  {"0800", "0800", "1000", true},
        {"1000", "0800", "1000", true},  {"0759", "0800", "1000", false},
        {"1001", "0800", "1000", false}, {"0900", "1000", "0800", false}, // reversed: empty
        {"-1", "0", "2359", false},                                       // a large unsigned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value + " in " + c.Low + ".." + c.High);
        EXPECT_EQ(Protocol::InRange(c.Value, c.Low, c.High), c.Inside);
    }
    EXPECT_THROW(Protocol::InRange("08:0", "0800", "1000"), Protocol::ConvertError);
    EXPECT_THROW(Protocol::InRange("0900", "", "1000"), Protocol::ConvertError);
}

TEST(SheduleWindow, WindowsThatOverlapOrTouchMeet) {
    struct Case {
        std::string From, To;
        bool Meets; // with an existing window 0800..1000
    };
    // "0000" to "2359" has neither end inside 0800..1000 and still meets it, so testing only the
    // ends of the new window would miss an enclosing one. "0600" to "0800" meets at the shared
    // minute, and ending at "0759" does not.
    const std::vector<Case> cases{
        {"1000", "1200", true}, {"0700", "1100", true},  {"0830", "0900", true},
        {"0600", "0800", true}, {"0600", "0759", false}, {"1001", "1200", false},
        {"0000", "2359", true}, {"2200", "2359", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.From + "-" + c.To);
        EXPECT_EQ(Protocol::SheduleWindowsMeet(c.From, c.To, "0800", "1000"), c.Meets);
    }
    EXPECT_THROW(Protocol::SheduleWindowsMeet("0800", "0900", "ab", "1000"),
                 Protocol::ConvertError);
}

TEST(SheduleWindow, FolderLimitLeavesRoomForTheFields) {
    // The day and the two times take 9 of the 100 characters that SplitShedule keeps.
    EXPECT_EQ(Protocol::SheduleFolderNameLimit, 91u);
}

} // namespace
