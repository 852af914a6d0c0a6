/*
 * Checks that a log stamp gives the date and time of a moment in local time, with midnight written
 * out like any other time.
 */
#include "LogStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

std::time_t LocalMoment(int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 11;
    parts.tm_mday = 17;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Lets mktime work out daylight saving itself; a wrong fixed value could shift the hour.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

} // namespace

// In the C locale: "%x" is 12/17/26 and "%X" 00:00:00.
TEST(LogStamp, EveryStampCarriesItsTimeMidnightIncluded) {
    EXPECT_EQ(Platform::LogTimeStamp(LocalMoment(0, 0, 0)), "12/17/26 00:00:00");
    EXPECT_EQ(Platform::LogTimeStamp(LocalMoment(0, 0, 1)), "12/17/26 00:00:01");
    EXPECT_EQ(Platform::LogTimeStamp(LocalMoment(23, 59, 59)), "12/17/26 23:59:59");
}
