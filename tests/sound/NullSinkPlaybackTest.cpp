// Playback into a real sound server: PulseAudio with a null sink, its monitor recorded, and the
// recording cut into tones, one tone a track, so the test hears what a customer would.
#include "ChildProcess.h"
#include "DirectoryList.h"
#include "GstAudioDevice.h"
#include "HistoryService.h"
#include "PulseServer.h"
#include "ServiceFixture.h"
#include "ToneRuns.h"
#include "TrackPlayer.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace TestSupport;

namespace {

constexpr int Rate = PulseServer::RecordingRate;
constexpr int TrackMs = 3000;
// A stream that joins an output already playing loses up to a few tens of milliseconds of its
// start in the null sink's monitor (paplay's streams lose more); whole means no more than that.
constexpr int WholeMs = TrackMs - 120;

std::vector<ToneRun> Heard(const PulseServer& pulse, const std::vector<int>& tones) {
    return HeardTones(FindToneRuns(pulse.Recorded(), Rate), tones);
}

// Waits until the recording holds `count` tones and the last of them has lasted `lastMs`.
bool WaitForTones(const PulseServer& pulse, const std::vector<int>& tones, std::size_t count,
                  int lastMs, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
            const auto heard = Heard(pulse, tones);
            return heard.size() >= count && heard[count - 1].Length() >= lastMs;
        },
        timeout);
}

// The streams the sound server has from its clients.
int SinkInputs(const PulseServer& pulse) {
    const auto listing = Platform::RunProgram(
        {"pactl", "--server=" + pulse.Address(), "list", "short", "sink-inputs"});
    return static_cast<int>(std::count(listing.Output.begin(), listing.Output.end(), '\n'));
}

// The service on a folder "Demo" of one tone a track, playing into the sound server.
bool StartPlaying(ServiceFixture& service, const std::vector<int>& tones, int milliseconds,
                  const std::string& settings = {}, int trackRate = Rate) {
    service.Output = "pulsesink";
    service.WriteSettings("Demo", settings);
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Demo");
    for (std::size_t i = 0; i < tones.size(); ++i)
        WriteWav(service / ("music/Demo/" + std::to_string(i + 1) + ".wav"), milliseconds,
                 trackRate, tones[i]);
    return service.Start();
}

} // namespace

// The first stream of a run joins an idle output, which holds it still for a while before it is
// heard. Polled as the service polls, it must not be taken for a track that has ended.
TEST(NullSink, AStreamThatStartsLateIsHeardToItsEnd) {
    PulseServer pulse;
    pulse.StartRecording();
    TempDir dir;
    WriteWav(dir / "a.wav", TrackMs, Rate, 700);
    const auto device = Platform::CreateGstAudioDevice("pulsesink");
    TTrackPlayer player(*device);
    player.SetFileName(dir / "a.wav");
    player.Play();
    ASSERT_TRUE(player.Playing);

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (player.IsPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(300ms);
    EXPECT_GE(player.LastPosition, TrackMs - 100) << "given up before its end";

    ASSERT_TRUE(WaitForTones(pulse, {700}, 1, WholeMs, 10s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));
}

TEST(NullSink, AFolderIsHeardTrackAfterTrackWithShortGaps) {
    PulseServer pulse;
    pulse.StartRecording();
    ServiceFixture service;
    const std::vector<int> tones{400, 700, 1000, 1300};
    ASSERT_TRUE(StartPlaying(service, tones, TrackMs));

    // Round the folder once and into the first track again.
    ASSERT_TRUE(WaitForTones(pulse, tones, 5, 200, 40s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));
    const auto heard = Heard(pulse, tones);
    const auto description = Describe(FindToneRuns(pulse.Recorded(), Rate));
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("track " + std::to_string(i + 1));
        EXPECT_EQ(heard[i].Hz, tones[i]) << description;
        EXPECT_GE(heard[i].Length(), WholeMs) << description;
        EXPECT_LE(heard[i].Length(), TrackMs + 60) << description;
        EXPECT_LE(heard[i + 1].StartMs - heard[i].EndMs, 1000) << description;
    }
}

// As a listener hears it: the output recorded at its own rate by a recorder that leaves the
// sink's timing to the players. With the default settings no silence between tracks passes
// 40 ms (a stream of its own for every track left 60 ms and more here).
TEST(NullSink, WithDefaultSettingsNoSilenceBetweenTracksPasses40Ms) {
    constexpr int OutputRate = 44100;
    PulseServer pulse;
    pulse.StartRecording(OutputRate, PulseServer::Latency::AsPlayersSet);
    ServiceFixture service;
    const std::vector<int> tones{400, 700, 1000, 1300};
    ASSERT_TRUE(StartPlaying(service, tones, TrackMs, {}, OutputRate));

    // Round the folder once and into the first track again: four borders between tracks.
    const auto runs = [&] { return FindToneRuns(pulse.Recorded(), OutputRate); };
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto heard = HeardTones(runs(), tones);
            return heard.size() >= 5 && heard[4].Length() >= 200;
        },
        60s))
        << Describe(runs());
    const auto samples = pulse.Recorded();
    const auto heard = HeardTones(FindToneRuns(samples, OutputRate), tones);
    const auto description = Describe(FindToneRuns(samples, OutputRate));
    // Around each border, a window and more either side: the runs' ends are known to a window.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("after track " + std::to_string(i + 1));
        for (const double silence :
             Silences(samples, OutputRate, heard[i].EndMs - 40, heard[i + 1].StartMs + 40))
            EXPECT_LE(silence, 40.0) << description;
    }
}

// A file that is no audio between two tracks is not queued to follow the first: queued, it failed
// the stream while the first track still played from the buffers, and cut that track short.
TEST(NullSink, AFileThatIsNoAudioDoesNotCutTheTrackBeforeIt) {
    PulseServer pulse;
    pulse.StartRecording();
    ServiceFixture service;
    const std::vector<int> tones{400, 700};
    // Listed between the two: "1.wav", "1b.txt", "2.wav".
    MakeDirectory(service / "music/Demo");
    WriteFile(service / "music/Demo/1b.txt", "not audio at all\n");
    BackDate(service / "music/Demo/1b.txt");
    ASSERT_TRUE(StartPlaying(service, tones, TrackMs));

    ASSERT_TRUE(WaitForTones(pulse, tones, 2, 500, 40s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));
    const auto heard = Heard(pulse, tones);
    const auto description = Describe(FindToneRuns(pulse.Recorded(), Rate));
    EXPECT_EQ(heard[0].Hz, tones[0]) << description;
    EXPECT_GE(heard[0].Length(), WholeMs) << description;
    EXPECT_EQ(heard[1].Hz, tones[1]) << description;
}

// A skip in the middle of a track: the old track falls silent at once and the new one is heard
// right after it, with no idle output in between to hold it back.
TEST(NullSink, ASkippedTrackGivesWayAtOnce) {
    PulseServer pulse;
    pulse.StartRecording();
    ServiceFixture service;
    const std::vector<int> tones{400, 700, 1000};
    ASSERT_TRUE(StartPlaying(service, tones, 20000));
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");

    for (std::size_t next = 2; next <= tones.size(); ++next) {
        ASSERT_TRUE(WaitForTones(pulse, tones, next - 1, 1000, 20s))
            << Describe(FindToneRuns(pulse.Recorded(), Rate));
        client.Send("trn ");
        client.ReadUntilLine("tra " + std::to_string(next) + ".wav");
    }
    ASSERT_TRUE(WaitForTones(pulse, tones, tones.size(), 1000, 20s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));

    const auto heard = Heard(pulse, tones);
    const auto description = Describe(FindToneRuns(pulse.Recorded(), Rate));
    ASSERT_EQ(heard.size(), tones.size()) << description; // no old tone after a new one
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
        EXPECT_EQ(heard[i].Hz, tones[i]) << description;
        const int gap = heard[i + 1].StartMs - heard[i].EndMs;
        EXPECT_GE(gap, 0) << description;
        EXPECT_LE(gap, 500) << description;
    }
}

// A stream closed while it plays stays on the output, silenced, for the handover to the next
// track, and leaves the sound server after it.
TEST(NullSink, AClosedStreamLeavesTheServerAfterTheHandover) {
    PulseServer pulse;
    TempDir dir;
    WriteWav(dir / "a.wav", 20000, Rate, 700);
    {
        Platform::GstAudioDevice device("pulsesink");
        const auto id = device.Open(dir / "a.wav");
        ASSERT_TRUE(id);
        ASSERT_TRUE(device.Play(*id));
        ASSERT_TRUE(WaitFor([&] { return device.Position(*id).value_or(0) >= 300; }, 10s));
        ASSERT_TRUE(device.Stop(*id));
        // Taken before the close: the handover is timed from inside it.
        const auto closed = std::chrono::steady_clock::now();
        ASSERT_TRUE(device.Close(*id));
        EXPECT_EQ(SinkInputs(pulse), 1);
        // Any later call of the device lets it go once the handover is over.
        EXPECT_TRUE(WaitFor(
            [&] {
                device.Position(*id);
                return SinkInputs(pulse) == 0;
            },
            15s));
        EXPECT_GE(std::chrono::steady_clock::now() - closed, Platform::GstAudioDevice::Handover);

        // A device that goes takes it along at once.
        const auto next = device.Open(dir / "a.wav");
        ASSERT_TRUE(next);
        ASSERT_TRUE(device.Play(*next));
        ASSERT_TRUE(WaitFor([&] { return device.Position(*next).value_or(0) >= 300; }, 10s));
        ASSERT_TRUE(device.Close(*next));
    }
    EXPECT_TRUE(WaitFor([&] { return SinkInputs(pulse) == 0; }, 5s));
}

// A stream closed just before the sound server goes is still being handed over when it goes,
// playing out or already at its end. It must not keep the device from the server that comes
// back: pulsesink shares one connection to the server among the streams of a process, and a
// dead one fails every stream that joins it.
class HandedOver : public ::testing::TestWithParam<int> {};

TEST_P(HandedOver, AStreamHandedOverWhenTheServerGoesDoesNotHoldUpTheNext) {
    PulseServer pulse;
    TempDir dir;
    WriteWav(dir / "first.wav", GetParam(), Rate, 700);
    WriteWav(dir / "next.wav", 20000, Rate, 1000);
    Platform::GstAudioDevice device("pulsesink");
    const auto first = device.Open(dir / "first.wav");
    ASSERT_TRUE(first);
    ASSERT_TRUE(device.Play(*first));
    const bool toItsEnd = GetParam() < 1000;
    ASSERT_TRUE(WaitFor(
        [&] { return toItsEnd ? device.Ended(*first) : device.Position(*first) >= 300u; }, 10s));
    const auto playing = device.Open(dir / "next.wav");
    ASSERT_TRUE(playing);
    ASSERT_TRUE(device.Play(*playing));
    ASSERT_TRUE(device.Close(*first));
    ASSERT_TRUE(WaitFor([&] { return device.Position(*playing).value_or(0) >= 300; }, 10s));

    pulse.Kill();
    ASSERT_TRUE(WaitFor([&] { return device.OutputLost(); }, 10s));
    ASSERT_TRUE(device.Close(*playing));
    pulse.Start();
    // Tried again and again, as the service does while the output is lost.
    std::optional<Platform::DeviceId> next;
    EXPECT_TRUE(WaitFor(
        [&] {
            next = device.Open(dir / "next.wav");
            return next.has_value();
        },
        20s));
    ASSERT_TRUE(next);
    ASSERT_TRUE(device.Play(*next));
    EXPECT_TRUE(WaitFor([&] { return device.Position(*next).value_or(0) >= 300; }, 10s));
    EXPECT_TRUE(device.Close(*next));
}

// Milliseconds of the first track: still playing when it is handed over, or at its end.
INSTANTIATE_TEST_SUITE_P(Tracks, HandedOver, ::testing::Values(20000, 600), [](const auto& info) {
    return info.param > 1000 ? "PlayingOut" : "AtItsEnd";
});

// With gapless play, tracks of one format follow each other in one stream: no silence between
// them at all, and every track is still announced as it begins.
TEST(NullSink, GaplessTracksJoinWithoutSilence) {
    PulseServer pulse;
    pulse.StartRecording();
    ServiceFixture service;
    const std::vector<int> tones{400, 700, 1000};
    ASSERT_TRUE(StartPlaying(service, tones, 2000, "gapless=1\r\n"));
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");

    for (const char* track : {"tra 2.wav", "tra 3.wav", "tra 1.wav"})
        client.ReadUntilLine(track, 15s);
    ASSERT_TRUE(WaitForTones(pulse, tones, 4, 200, 10s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));
    const auto runs = FindToneRuns(pulse.Recorded(), Rate);
    const auto heard = HeardTones(runs, tones);
    const auto description = Describe(runs);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("track " + std::to_string(i + 1));
        EXPECT_EQ(heard[i].Hz, tones[i]) << description;
        // Where one tone gives way to the next, a window or two read as neither.
        EXPECT_LE(heard[i + 1].StartMs - heard[i].EndMs, 40) << description;
    }
    for (const auto& run : runs)
        EXPECT_FALSE(run.Hz == 0 && run.StartMs > heard[0].StartMs && run.EndMs < heard[3].StartMs)
            << "silence between tracks:\n"
            << description;
}

// The sound server goes away while a track plays and comes back: the service waits for it,
// without running through the playlist, and plays again within seconds of its return.
TEST(NullSink, PlayResumesWhenTheSoundServerComesBack) {
    PulseServer pulse;
    pulse.StartRecording();
    ServiceFixture service;
    ASSERT_TRUE(StartPlaying(service, {400, 700}, 30000));
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    ASSERT_TRUE(WaitForTones(pulse, {400}, 1, 500, 20s));

    const auto lossLines = [&] {
        return service.CountLogStarting("нет звукового выхода, жду его");
    };
    pulse.Kill();
    ASSERT_TRUE(WaitFor([&] { return lossLines() == 1; }, 20s));
    // Every client is told that nothing can be heard, and why.
    auto lines = client.ReadUntil([](const auto& line) { return line.starts_with("out "); }, 20s);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("out lost ")) << lines.back();
    pulse.Start();
    pulse.StartRecording();
    EXPECT_TRUE(WaitForTones(pulse, {400}, 1, 500, 60s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));
    EXPECT_TRUE(service.WaitForLog("звуковой выход снова работает", 20s));
    EXPECT_EQ(lossLines(), 1u);
    auto later = client.ReadUntilLine("out ok", 20s);
    lines.insert(lines.end(), later.begin(), later.end());
    later = client.Drain(500ms);
    lines.insert(lines.end(), later.begin(), later.end());
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line == "tra 2.wav";
    })) << "the first track was not given up";

    // The history has the time heard: the track ends with the output and starts again with it.
    std::vector<std::string> events;
    for (const auto& name : Platform::ListDirectory(service / "history"))
        for (const auto& event : Events(HistoryRecords(service / ("history/" + name))))
            events.push_back(event);
    EXPECT_EQ(events, (std::vector<std::string>{
                          Event("старт", "Demo", "1.wav", "запуск службы"),
                          Event("конец", "Demo", "1.wav", "нет звукового выхода"),
                          Event("старт", "Demo", "1.wav", "звуковой выход вернулся"),
                      }));
}
