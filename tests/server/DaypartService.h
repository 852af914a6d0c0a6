#pragma once

#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// Service tests of the opening hours and volume steps, on a clock the test sets.

// Monday 14 December 2026 plus `days`, at hh:mm:ss local time.
inline SystemTime Monday(int days, int hh, int mm, int ss = 0) {
    return LocalTimePoint(2026, 12, 14 + days, hh, mm, ss);
}

inline bool StartsWith(const std::string& line, std::string_view prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The lines a client that knows only the older messages gets on connecting to a service on
// Demo with two tracks and an empty schedule.
inline const std::vector<std::string> PlainSequence{"vol 30000", "fcl ",  "fad Demo", "fcu Demo",
                                                    "tra 1.wav", "shu 0", "trs ply"};

class ServiceDayparts : public ::testing::Test {
protected:
    void Start(const std::string& sections, SystemTime now, int trackMilliseconds = 60000) {
        Service.SetNow(now);
        Service.WriteSettings("Demo", sections);
        Service.WriteEmptyShedule();
        Service.AddTracks("Demo", {"1.wav", "2.wav"}, trackMilliseconds);
        ASSERT_TRUE(Service.Start());
    }

    ServiceFixture Service;
};

} // namespace TestSupport
