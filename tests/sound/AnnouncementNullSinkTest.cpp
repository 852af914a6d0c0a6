// Announcements heard through a real sound server: PulseAudio's null sink, its monitor recorded
// and cut into tones (one tone a track, another for the message), on a clock the test sets.
#include "AnnouncementService.h"
#include "PulseServer.h"
#include "ToneRuns.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

constexpr int Rate = PulseServer::RecordingRate;
const std::vector<int> Tones{400, 700, 1000}; // track 1, track 2, the message

std::string Heard(const PulseServer& pulse) {
    return Describe(FindToneRuns(pulse.Recorded(), Rate));
}

bool WaitForTones(const PulseServer& pulse, std::size_t count, int lastMs,
                  std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
            const auto heard = HeardTones(FindToneRuns(pulse.Recorded(), Rate), Tones);
            return heard.size() >= count && heard[count - 1].Length() >= lastMs;
        },
        timeout);
}

} // namespace

class NullSinkAnnouncements : public ServiceAnnouncements {};

// The message of 10:00 waits for the end of the track that plays then, is heard whole, and the
// next track follows it.
TEST_F(NullSinkAnnouncements, AnAtMessageIsHeardBetweenTracksAfterItsMinute) {
    PulseServer pulse;
    pulse.StartRecording();
    Service.Output = "pulsesink";
    Start("[closing]\r\nfile=jingle.wav\r\nat=1000\r\n", Monday(0, 9, 59, 30), 3000);
    ASSERT_TRUE(WaitForTones(pulse, 1, 500, 20s)) << Heard(pulse);
    Service.SetNow(Monday(0, 10, 0, 5));
    ASSERT_TRUE(WaitForTones(pulse, 3, 1000, 30s)) << Heard(pulse);

    const auto heard = HeardTones(FindToneRuns(pulse.Recorded(), Rate), Tones);
    const auto description = Heard(pulse);
    ASSERT_GE(heard.size(), 3u) << description;
    EXPECT_EQ(heard[0].Hz, 400) << description;
    EXPECT_GE(heard[0].Length(), 3000 - 120) << "the track was cut short\n" << description;
    EXPECT_EQ(heard[1].Hz, 1000) << description;
    EXPECT_GE(heard[1].Length(), 600 - 120) << description;
    EXPECT_LE(heard[1].Length(), 600 + 60) << description;
    EXPECT_EQ(heard[2].Hz, 700) << description;
    for (std::size_t i = 0; i + 1 < 3; ++i) {
        const int gap = heard[i + 1].StartMs - heard[i].EndMs;
        EXPECT_GE(gap, 0) << description;
        EXPECT_LE(gap, 1000) << description;
    }
    EXPECT_EQ(Service.CountLog("объявление: closing"), 1u);
}
