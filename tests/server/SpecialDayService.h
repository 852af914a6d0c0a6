#pragma once

#include "ServerProcess.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

namespace TestSupport {

// The service program on a wall clock the test sets (libfaketime's time-stamp file, the time
// standing still between two settings), in Berlin's time zone, with Demo, December and NewYear
// folders of short tracks and an Empty folder.
class SpecialDayService : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program at `now` with these [DATES] lines ("KEY=VALUE\r\n" each) and the
    // other sections given, and waits until it works.
    void Start(const std::string& dates, std::time_t now, const std::string& sections = {});
    void SetClock(std::time_t now) const;
    // Returns once the player has looked at the clock since the call began: two commands the
    // service echoes are taken a cycle apart, and every cycle looks at the clock.
    std::vector<std::string> Sync(LineClient& client);

    ServiceFixture Files;
    std::unique_ptr<ServerProcess> Server;

private:
    int Marker = 20000;
};

// A local time of Berlin given with its offset from UTC in hours (1 in winter, 2 in summer),
// 30 seconds into the minute.
std::time_t Berlin(int year, int month, int day, int hour, int minute, int offset);

} // namespace TestSupport
