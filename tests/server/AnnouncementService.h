#pragma once

#include "DaypartService.h"
#include "Wav.h"

#include <algorithm>
#include <string>
#include <vector>

namespace TestSupport {

// A service on Demo with two tracks of one tone each and a folder of messages, with the
// announcements the test gives, on a clock the test sets.
class ServiceAnnouncements : public ::testing::Test {
protected:
    void Start(const std::string& announcements, SystemTime now, int trackMilliseconds = 1000,
               const std::string& settings = {}) {
        Service.SetNow(now);
        Service.WriteSettings("Demo", settings);
        if (!ShedulesWritten)
            Service.WriteEmptyShedule();
        MakeDirectory(Service / "music/Demo");
        WriteWav(Service / "music/Demo/1.wav", trackMilliseconds, 8000, 400);
        WriteWav(Service / "music/Demo/2.wav", trackMilliseconds, 8000, 700);
        MakeDirectory(Service / "announcements");
        WriteWav(Service / "announcements/jingle.wav", 600, 8000, 1000);
        WriteWav(Service / "announcements/long.wav", 4000, 8000, 1300);
        if (!announcements.empty())
            WriteFile(Service / "Announcements.ini", announcements);
        ASSERT_TRUE(Service.Start());
    }

    void Restart(SystemTime now) {
        ASSERT_TRUE(Service.Stop());
        Service.Thread.reset();
        Service.SetNow(now);
        ASSERT_TRUE(Service.Start());
    }

    ServiceFixture Service;
    bool ShedulesWritten = false; // the test wrote its own schedule files
};

inline std::size_t CountLines(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return StartsWith(l, prefix); }));
}

} // namespace TestSupport
