// Loudness levelling heard at the output: two tracks 20 dB apart played into a real sound
// server, its null sink's monitor recorded and the loudness of each track measured there with
// libebur128.
#include "AtomicFile.h"
#include "PulseServer.h"
#include "ServiceFixture.h"
#include "ToneRuns.h"
#include "Wav.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

using namespace TestSupport;

namespace {

constexpr int Rate = PulseServer::RecordingRate;
constexpr int TrackMs = 4000;
constexpr int LoudHz = 500;
constexpr int QuietHz = 800;
const std::vector<int> Tones{LoudHz, QuietHz};

// Integrated loudness of a stretch of the mono recording, counted on both speakers as the
// stereo output played it.
double Loudness(const std::vector<std::int16_t>& samples, int fromMs, int toMs) {
    ebur128_state* meter = ebur128_init(1, Rate, EBUR128_MODE_I);
    ebur128_set_channel(meter, 0, EBUR128_DUAL_MONO);
    const auto from = static_cast<std::size_t>(fromMs) * Rate / 1000;
    const auto to = std::min(samples.size(), static_cast<std::size_t>(toMs) * Rate / 1000);
    ebur128_add_frames_short(meter, samples.data() + from, to > from ? to - from : 0);
    double loudness = -HUGE_VAL;
    ebur128_loudness_global(meter, &loudness);
    ebur128_destroy(&meter);
    return loudness;
}

bool LogHas(const ServiceFixture& service, const std::string& start) {
    const auto messages = service.LogMessages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.starts_with(start); });
}

// Plays the two tracks ("1.wav" loud, "2.wav" 20 dB quieter) at `volume` with `extra` settings;
// once the first is heard (and, with levelling, both are measured) skips to the second and
// returns the loudness of each track heard whole from then on, by tone.
std::map<int, double> HeardLoudness(ServiceFixture& service, const std::string& extra,
                                    bool levelled, int volume = 65535) {
    PulseServer pulse;
    pulse.StartRecording();
    service.Output = "pulsesink";
    service.WriteSettings("Demo", extra);
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Demo");
    WriteWav(service / "music/Demo/1.wav", TrackMs, Rate, LoudHz, 16000);
    WriteWav(service / "music/Demo/2.wav", TrackMs, Rate, QuietHz, 1600);
    if (!service.Start())
        return {};
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply");
    client.Send("vol " + std::to_string(volume));
    client.ReadUntilLine("vol " + std::to_string(volume));

    const auto heard = [&] { return HeardTones(FindToneRuns(pulse.Recorded(), Rate), Tones); };
    EXPECT_TRUE(WaitFor([&] { return !heard().empty(); }, 20s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));
    if (levelled) {
        EXPECT_TRUE(WaitFor(
            [&] {
                return LogHas(service, "громкость измерена: 1.wav") &&
                       LogHas(service, "громкость измерена: 2.wav");
            },
            30s));
    }
    const int markMs = static_cast<int>(pulse.Recorded().size() * 1000 / Rate);
    client.Send("trn ");
    client.ReadUntilLine("tra 2.wav");

    // Both tracks heard whole after the skip: the second, then the first again.
    std::vector<ToneRun> after;
    const bool whole = WaitFor(
        [&] {
            after.clear();
            for (const auto& run : heard())
                if (run.StartMs >= markMs && run.Length() >= TrackMs - 500)
                    after.push_back(run);
            return after.size() >= 2;
        },
        40s);
    EXPECT_TRUE(whole) << Describe(FindToneRuns(pulse.Recorded(), Rate));
    const auto recording = pulse.Recorded();
    std::map<int, double> loudness;
    for (const auto& run : after)
        loudness.emplace(run.Hz, Loudness(recording, run.StartMs + 300, run.EndMs - 300));
    return loudness;
}

} // namespace

struct LevelledCase {
    const char* Extra;
    int Volume;
    double Heard; // LUFS
};

// The track after the skip opens with its gain; the one after it opens the same way, or, with
// gapless play, follows in the same stream and changes the gain at its border. The volume
// scales the levelled tracks as it scaled them before.
TEST(LoudnessLevelling, TwoTracks20DecibelsApartAreHeardAtTheTarget) {
    const std::vector<LevelledCase> cases{
        {"loudness=-16\r\n", 65535, -16.0},
        {"loudness=-16\r\ngapless=1\r\n", 65535, -16.0},
        {"loudness=-16\r\n", 32768, -16.0 + 20.0 * std::log10(32768.0 / 65535.0)},
    };
    for (const auto& [extra, volume, heard] : cases) {
        SCOPED_TRACE(std::string(extra) + "vol " + std::to_string(volume));
        ServiceFixture service;
        const auto loudness = HeardLoudness(service, extra, true, volume);
        ASSERT_EQ(loudness.size(), 2u);
        const double loud = loudness.at(LoudHz);
        const double quiet = loudness.at(QuietHz);
        EXPECT_NEAR(loud, heard, 1.0);
        EXPECT_NEAR(quiet, heard, 1.0);
        EXPECT_NEAR(loud - quiet, 0.0, 1.0);
        EXPECT_TRUE(Platform::FileExists(service / "music/Demo/.sonvex-loudness"));
    }
}

TEST(LoudnessLevelling, WithoutTheSettingTracksAreHeardAsTheyAre) {
    ServiceFixture service;
    const auto loudness = HeardLoudness(service, "", false);
    ASSERT_EQ(loudness.size(), 2u);
    EXPECT_NEAR(loudness.at(LoudHz) - loudness.at(QuietHz), 20.0, 1.0);
    // Full volume, no gain: the loud track as loud as its 16000 peak on both channels.
    EXPECT_NEAR(loudness.at(LoudHz), 20.0 * std::log10(16000.0 / 32768.0), 1.0);
    EXPECT_FALSE(Platform::FileExists(service / "music/Demo/.sonvex-loudness"))
        << "measured though off";
    EXPECT_FALSE(LogHas(service, "громкость измерена"));
}

// Messages are levelled to the same target as the music: a quiet one, measured in the
// background once the service starts, is heard at the target the next time it plays.
TEST(LoudnessLevelling, AMessageIsHeardAtTheTargetToo) {
    constexpr int MessageHz = 1000;
    constexpr int MessageMs = 3000;
    ServiceFixture service;
    PulseServer pulse;
    pulse.StartRecording();
    service.Output = "pulsesink";
    service.WriteSettings("Demo", "loudness=-16\r\n");
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Demo");
    WriteWav(service / "music/Demo/1.wav", 2000, Rate, LoudHz, 16000);
    WriteWav(service / "music/Demo/2.wav", 2000, Rate, LoudHz, 16000);
    MakeDirectory(service / "announcements");
    WriteWav(service / "announcements/quiet.wav", MessageMs, Rate, MessageHz, 1600);
    WriteFile(service / "Announcements.ini", "[quiet]\r\nfile=quiet.wav\r\nevery_tracks=1\r\n");
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.Send("vol 65535");
    client.ReadUntilLine("vol 65535");
    ASSERT_TRUE(WaitFor([&] { return LogHas(service, "громкость измерена: quiet.wav"); }, 30s));
    const int markMs = static_cast<int>(pulse.Recorded().size() * 1000 / Rate);

    std::optional<ToneRun> message;
    const bool heard = WaitFor(
        [&] {
            for (const auto& run :
                 HeardTones(FindToneRuns(pulse.Recorded(), Rate), {LoudHz, MessageHz}))
                if (run.Hz == MessageHz && run.StartMs >= markMs &&
                    run.Length() >= MessageMs - 500) {
                    message = run;
                    return true;
                }
            return false;
        },
        40s);
    ASSERT_TRUE(heard) << Describe(FindToneRuns(pulse.Recorded(), Rate));
    const double loudness =
        Loudness(pulse.Recorded(), message->StartMs + 300, message->EndMs - 300);
    RecordProperty("message_lufs", std::to_string(loudness));
    EXPECT_NEAR(loudness, -16.0, 1.0);
    EXPECT_TRUE(Platform::FileExists(service / "announcements/.sonvex-loudness"));
}
