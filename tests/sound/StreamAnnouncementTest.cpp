// A message set to play between tracks, due while an internet stream plays: a live stream has
// no track end, so the message plays at once with the stream faded out under it, and the stream
// comes back up after it. Heard at a null sink fed by a real Icecast server's stream.
#include "DaypartService.h"
#include "Icecast.h"
#include "LineClient.h"
#include "PulseServer.h"
#include "ServiceFixture.h"
#include "ToneRuns.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace TestSupport;

namespace {

constexpr int Rate = PulseServer::RecordingRate;
constexpr int StreamHz = 1000;
constexpr int MessageHz = 300;
constexpr int MessageMs = 1500;

std::vector<ToneRun> Heard(const PulseServer& pulse) {
    return HeardTones(FindToneRuns(pulse.Recorded(), Rate), {StreamHz, MessageHz});
}

// The first run of `hz` that starts at or after `fromMs` and has lasted `lastMs`.
const ToneRun* RunOf(const std::vector<ToneRun>& runs, int hz, int fromMs, int lastMs) {
    for (const auto& run : runs)
        if (run.Hz == hz && run.StartMs >= fromMs && run.Length() >= lastMs)
            return &run;
    return nullptr;
}

} // namespace

TEST(StreamAnnouncement, AMessageDueBetweenTracksPlaysAloneOverTheFadedStream) {
    PulseServer pulse;
    pulse.StartRecording();
    IcecastServer icecast;
    ToneSource source(icecast, "/tone.ogg", StreamHz);
    icecast.WaitForMount("/tone.ogg");

    ServiceFixture service;
    service.Output = "pulsesink";
    service.SetNow(Monday(0, 9, 59, 30));
    service.WriteSettings("Radio", "fallback=Local\n");
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Radio");
    std::ofstream(service / "music/Radio/stream.url") << icecast.Url("/tone.ogg") << "\n";
    service.AddTracks("Local", {"1.wav"}, 4000);
    MakeDirectory(service / "announcements");
    WriteWav(service / "announcements/news.wav", MessageMs, Rate, MessageHz);
    // Between tracks, the default; without a track end it would wait for `latest` (120 s).
    WriteFile(service / "Announcements.ini", "[news]\r\nfile=news.wav\r\nat=1000\r\n");
    ASSERT_TRUE(service.Start());
    LineClient client(service.Thread->ListeningPort());
    client.ReadUntilLine("stm live");
    ASSERT_TRUE(WaitFor([&] { return RunOf(Heard(pulse), StreamHz, 0, 2000) != nullptr; }, 20s))
        << Describe(Heard(pulse));

    service.SetNow(Monday(0, 10, 0, 5));
    client.ReadUntilLine("anc news", 10s);
    ToneRun message;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto runs = Heard(pulse);
            const auto* heard = RunOf(runs, MessageHz, 0, MessageMs / 2);
            const auto* after =
                heard != nullptr ? RunOf(runs, StreamHz, heard->EndMs, 1000) : nullptr;
            if (after != nullptr)
                message = *heard;
            return after != nullptr;
        },
        20s))
        << Describe(Heard(pulse));

    const auto runs = Heard(pulse);
    // The message is heard to its end; its first quarter second lies under the stream's quick
    // fade, which the recording gives to the louder stream. No stream tone stands beside it.
    EXPECT_GE(message.Length(), MessageMs - 350) << Describe(runs);
    EXPECT_LE(message.Length(), MessageMs + 150) << Describe(runs);
    for (const auto& run : runs) {
        if (run.Hz == StreamHz) {
            EXPECT_TRUE(run.EndMs <= message.StartMs + 100 || run.StartMs >= message.EndMs - 100)
                << Describe(runs);
        }
    }
    // The stream itself was never judged down under the message.
    EXPECT_EQ(service.CountLogStarting("поток "), 0u);
    EXPECT_EQ(service.CountLog("объявление: news"), 1u);
}
