// Crossfade heard through a real sound server: PulseAudio's null sink, its monitor recorded,
// one tone a track, so how the tracks cross is measured in the recording.
#include "AnnouncementService.h"
#include "PulseServer.h"
#include "ServiceFixture.h"
#include "ToneRuns.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

constexpr int Rate = PulseServer::RecordingRate;
constexpr int WindowMs = LevelWindowMs;
constexpr std::size_t PerSecond = 1000 / WindowMs;

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// One track crossing into the next, as the levels of their tones show it.
struct Crossing {
    double LengthMs = 0; // from the stretch where both are above a tenth of the way
    double OldMidDb = 0; // each at the middle of the stretch, against the full level
    double NewMidDb = 0;
    double PowerDb[2]{}; // the lowest and highest power of the two together
    std::string Describe() const {
        return "crossing " + std::to_string(LengthMs) + " ms, middle old " +
               std::to_string(OldMidDb) + " dB new " + std::to_string(NewMidDb) + " dB, power " +
               std::to_string(PowerDb[0]) + ".." + std::to_string(PowerDb[1]) + " dB";
    }
};

// The first crossing from the tone `from` into `to` after the window `after`; nothing found
// leaves LengthMs at 0. A quarter sine is above 0.156 from a tenth of its way on, a quarter
// cosine until nine tenths: the stretch where both are is four fifths of the crossing.
Crossing Measure(const std::vector<std::int16_t>& recorded, int from, int to,
                 std::size_t after = 0) {
    const auto old = ToneLevels(recorded, Rate, from);
    const auto next = ToneLevels(recorded, Rate, to);
    Crossing crossing;
    std::vector<double> steady;
    std::size_t first = after;
    const double loudest = *std::max_element(old.begin(), old.end());
    while (first < next.size() && next[first] < 0.156 * loudest)
        if (old[first++] > loudest / 2)
            steady.push_back(old[first - 1]);
    if (first >= next.size() || steady.size() < PerSecond / 2)
        return crossing;
    std::nth_element(steady.begin(), steady.begin() + steady.size() / 2, steady.end());
    const double full = steady[steady.size() / 2];
    std::size_t last = first;
    while (last < old.size() && old[last] >= 0.156 * full)
        ++last;
    if (last == first)
        return crossing;
    crossing.LengthMs = static_cast<double>((last - first) * WindowMs) / 0.8;
    const std::size_t middle = (first + last) / 2;
    crossing.OldMidDb = Db(old[middle] / full);
    crossing.NewMidDb = Db(next[middle] / full);
    crossing.PowerDb[0] = 100;
    crossing.PowerDb[1] = -100;
    for (std::size_t i = first; i < last; ++i) {
        const double power =
            10.0 * std::log10((old[i] * old[i] + next[i] * next[i]) / (full * full));
        crossing.PowerDb[0] = std::min(crossing.PowerDb[0], power);
        crossing.PowerDb[1] = std::max(crossing.PowerDb[1], power);
    }
    return crossing;
}

// Waits until `tone` has sounded at half its loudest for `ms` in all.
bool WaitForTone(const PulseServer& pulse, int tone, int ms, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
            const auto levels = ToneLevels(pulse.Recorded(), Rate, tone);
            if (levels.empty())
                return false;
            const double loudest = *std::max_element(levels.begin(), levels.end());
            return loudest > 500 && std::count_if(levels.begin(), levels.end(),
                                                  [&](double l) { return l >= loudest / 2; }) *
                                            WindowMs >=
                                        ms;
        },
        timeout);
}

// Two tracks of a tone each, at different sample rates, crossing as the settings say.
bool StartCrossing(ServiceFixture& service, const std::string& crossfade, int trackMs) {
    service.Output = "pulsesink";
    service.WriteSettings("Demo", "crossfade=" + crossfade + "\r\n");
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Demo");
    WriteWav(service / "music/Demo/1.wav", trackMs, 44100, 400);
    WriteWav(service / "music/Demo/2.wav", trackMs, 22050, 700);
    return service.Start();
}

struct CrossingCase {
    const char* Name;
    const char* Crossfade;
    int TrackMs;
    const char* Skip;  // a command after two seconds of the first track, or none
    double ExpectedMs; // the crossing's length
    double WithinMs;   // how near: a cycle, windows of 50 ms, a new stream's first moments
};

void PrintTo(const CrossingCase& c, std::ostream* out) {
    *out << c.Name;
}

class NullSinkCrossfade : public ::testing::TestWithParam<CrossingCase> {};

} // namespace

// The next track comes in as the one before goes, each on its quarter of a sine, so the power
// of the two together stays where one alone was; a skip crosses in half a second.
TEST_P(NullSinkCrossfade, TheTracksCrossOnEqualPowerCurves) {
    const auto& c = GetParam();
    PulseServer pulse;
    pulse.StartRecording();
    ServiceFixture service;
    ASSERT_TRUE(StartCrossing(service, c.Crossfade, c.TrackMs));
    ASSERT_TRUE(WaitForTone(pulse, 400, 2000, 20s));
    if (c.Skip != nullptr) {
        LineClient client(service.Port);
        client.ReadUntilLine("rdy ");
        client.Send(c.Skip);
        client.ReadUntilLine("tra 2.wav");
    }
    ASSERT_TRUE(WaitForTone(pulse, 700, 1500, 30s));
    const auto crossing = Measure(pulse.Recorded(), 400, 700);
    SCOPED_TRACE(crossing.Describe());
    RecordProperty("crossing_ms", std::to_string(crossing.LengthMs));
    EXPECT_NEAR(crossing.LengthMs, c.ExpectedMs, c.WithinMs);
    // Half-way both are at -3 dB, and together they keep the power of one.
    EXPECT_NEAR(crossing.OldMidDb, -3.0, 2.0);
    EXPECT_NEAR(crossing.NewMidDb, -3.0, 2.0);
    EXPECT_GE(crossing.PowerDb[0], -2.0);
    EXPECT_LE(crossing.PowerDb[1], 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NullSinkCrossfade,
    ::testing::Values(CrossingCase{"TrackEnd", "2", 6000, nullptr, 2000.0, 250.0},
                      CrossingCase{"Decimals", "1.5", 5000, nullptr, 1500.0, 250.0},
                      // A cut would measure 0, a crossing of the set length 4 s.
                      CrossingCase{"Skip", "4", 30000, "trn", 500.0, 300.0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A pause in the middle of a crossing leaves nothing of either track sounding.
TEST(NullSinkCrossfadeStop, APauseDuringACrossingSilencesBothTracks) {
    PulseServer pulse;
    pulse.StartRecording();
    ServiceFixture service;
    ASSERT_TRUE(StartCrossing(service, "4", 7000));
    LineClient client(service.Port);
    client.ReadUntilLine("rdy ");
    client.ReadUntilLine("tra 2.wav", 20s);
    ASSERT_TRUE(WaitForTone(pulse, 700, 300, 10s));
    client.Send("trs pau");
    client.ReadUntilLine("trs pau");
    // Past what the output still held, then three seconds more.
    const auto paused = pulse.Recorded().size();
    ASSERT_TRUE(WaitFor([&] { return pulse.Recorded().size() >= paused + 4 * Rate; }, 15s));
    const auto recorded = pulse.Recorded();
    const std::vector<std::int16_t> after(recorded.begin() + static_cast<long>(paused + Rate),
                                          recorded.end());
    const auto old = ToneLevels(recorded, Rate, 400);
    const double full = *std::max_element(old.begin(), old.end());
    for (const int tone : {400, 700}) {
        const auto levels = ToneLevels(after, Rate, tone);
        EXPECT_LT(*std::max_element(levels.begin(), levels.end()), full / 100) << tone << " Hz";
    }
}

// A message between tracks is never crossed into: the track before ends, the message sounds
// alone, and the next track starts after it.
class NullSinkCrossfadeMessages : public ServiceAnnouncements {};

TEST_F(NullSinkCrossfadeMessages, AMessageBetweenTracksSoundsAlone) {
    PulseServer pulse;
    pulse.StartRecording();
    Service.Output = "pulsesink";
    Start("[jingle]\r\nfile=jingle.wav\r\nevery_tracks=1\r\n", Monday(0, 10, 0), 4000,
          "crossfade=2\r\n");
    LineClient client(Service.Port);
    client.ReadUntilLine("anc jingle", 20s);
    client.ReadUntilLine("anc ", 10s);
    const auto ended = pulse.Recorded().size();
    ASSERT_TRUE(WaitFor([&] { return pulse.Recorded().size() >= ended + 3 * Rate; }, 15s));

    const auto recorded = pulse.Recorded();
    const auto message = ToneLevels(recorded, Rate, 1000);
    const auto first = ToneLevels(recorded, Rate, 400);
    const auto second = ToneLevels(recorded, Rate, 700);
    const auto span = AboveHalfPeak(message);
    const double peak = span.Peak;
    const std::size_t start = span.First;
    const std::size_t end = span.End;
    ASSERT_GE(end - start, PerSecond / 4) << "the message was not heard";
    // A window either side where one gives way to the other aside, no music while it sounds.
    std::size_t together = 0;
    for (std::size_t i = start; i < end; ++i)
        together += first[i] >= peak / 10 || second[i] >= peak / 10 ? 1 : 0;
    EXPECT_LE(together, 2u);
    // The track before it was heard to its end at its full level, not faded out under it.
    ASSERT_GE(start, PerSecond);
    EXPECT_GE(first[start - PerSecond / 2], peak / 2);
}
