// Two zones of one machine on two sound outputs: two null sinks of one sound server, each zone
// made by "sonvexctl zone add", its service run as its systemd instance would run it, each sink's
// monitor recorded. Each zone is heard with its own tone and lives on whatever befalls the other.
#include "CtlFixture.h"
#include "FakeSystemctl.h"
#include "LineClient.h"
#include "PulseServer.h"
#include "ServerProcess.h"
#include "ToneRuns.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

constexpr int Rate = PulseServer::RecordingRate;
// Longer than the test: no track ends, so no gap between tracks is taken for a stop.
constexpr int TrackMs = 180000;
constexpr std::size_t WindowSamples = Rate / 2;

struct Zone {
    Zone(std::string name, std::string sink, int hz)
        : Name(std::move(name)), Sink(std::move(sink)), Hz(hz) {}

    std::string Name;
    std::string Sink;
    int Hz = 0;
    std::uint16_t Port = 0;
    std::unique_ptr<SinkRecording> Recording;
    std::unique_ptr<ServerProcess> Server;

    std::vector<std::int16_t> Samples() const { return Recording->Recorded(); }
};

// The loudest sample of the last half second recorded.
int RecentPeak(const Zone& zone) {
    const auto samples = zone.Samples();
    if (samples.size() < WindowSamples)
        return 0;
    int peak = 0;
    for (auto i = samples.size() - WindowSamples; i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

// The tone runs heard from sample `from` on, each matched to one of the zones' tones.
std::vector<ToneRun> HeardSince(const Zone& zone, std::size_t from, const std::vector<int>& tones) {
    const auto samples = zone.Samples();
    const std::vector<std::int16_t> since(
        samples.begin() + static_cast<std::ptrdiff_t>(std::min(from, samples.size())),
        samples.end());
    return HeardTones(FindToneRuns(since, Rate), tones);
}

// True once `zone` has played its own tone for `milliseconds` after sample `from`.
bool PlaysOn(const Zone& zone, std::size_t from, const std::vector<int>& tones, int milliseconds) {
    return WaitFor(
        [&] {
            const auto heard = HeardSince(zone, from, tones);
            return std::any_of(heard.begin(), heard.end(), [&](const ToneRun& run) {
                return run.Hz == zone.Hz && run.Length() >= milliseconds;
            });
        },
        30s);
}

std::string Description(const Zone& zone) {
    return zone.Name + ": " + Describe(FindToneRuns(zone.Samples(), Rate)) + "\n" +
           (zone.Server ? zone.Server->Err() : std::string());
}

class ZonesOnNullSinks : public ::testing::Test {
protected:
    ZonesOnNullSinks() {
        // As in a container: the zones are made, and their services started here by hand.
        Systemctl.SetOutput("is-system-running", "offline\n");
        Systemctl.SetStatus("is-system-running", 1);
    }

    CtlTest::Run Ctl(const std::vector<std::string>& arguments) const {
        return CtlTest::RunCtl(arguments,
                               CtlTest::ZoneEnvironment(Root / "zones", Systemctl.Program()));
    }

    void AddAndStart(Zone& zone) {
        zone.Port = FreePort();
        for (const auto& other : Zones)
            if (other.Port == zone.Port)
                zone.Port = FreePort();
        const auto added =
            Ctl({"zone", "add", zone.Name, "--output", "pulsesink device=" + zone.Sink, "--port",
                 std::to_string(zone.Port)});
        ASSERT_EQ(added.Exit, 5) << added.Out << added.Err;
        EXPECT_NE(added.Err.find("could not be started"), std::string::npos) << added.Err;
        const std::string directory = Root / ("zones/" + zone.Name);
        MakeDirectory(directory + "/music/main");
        WriteWav(directory + "/music/main/01 Tone.wav", TrackMs, Rate, zone.Hz);
        zone.Recording = Pulse.Record(zone.Sink);
        zone.Server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--dir", directory},
            std::map<std::string, std::string>{{"NOTIFY_SOCKET", ""}});
        ASSERT_TRUE(WaitForPort(zone.Port, 30s)) << zone.Server->Err();
    }

    PulseServer Pulse{{"front", "cafe"}};
    TempDir Root;
    FakeSystemctl Systemctl{Root.Path()};
    std::vector<Zone> Zones;
};

TEST_F(ZonesOnNullSinks, EachZoneIsHeardAloneAndLivesOnWhateverTheOtherDoes) {
    Zones.emplace_back("front", "front", 500);
    Zones.emplace_back("cafe", "cafe", 1100);
    const std::vector<int> tones{500, 1100};
    for (auto& zone : Zones)
        ASSERT_NO_FATAL_FAILURE(AddAndStart(zone));
    auto& front = Zones[0];
    auto& cafe = Zones[1];

    // Each output carries its own zone's tone, and never the other's.
    for (const auto& zone : Zones) {
        ASSERT_TRUE(PlaysOn(zone, 0, tones, 2000)) << Description(zone);
        for (const auto& run : HeardSince(zone, 0, tones))
            EXPECT_EQ(run.Hz, zone.Hz) << Description(zone);
    }

    // A volume change in one zone lowers that zone alone.
    const int frontBefore = RecentPeak(front);
    const int cafeBefore = RecentPeak(cafe);
    ASSERT_GT(frontBefore, 1000) << Description(front);
    const auto lowered = Ctl({"-z", "front", "vol", "20%"});
    ASSERT_EQ(lowered.Exit, 0) << lowered.Err;
    EXPECT_TRUE(WaitFor([&] { return RecentPeak(front) < frontBefore * 6 / 10; }, 20s))
        << RecentPeak(front) << " after " << frontBefore;
    EXPECT_NEAR(RecentPeak(cafe), cafeBefore, cafeBefore / 10) << Description(cafe);
    LineClient cafeClient(cafe.Port);
    EXPECT_FALSE(cafeClient.ReadUntilLine("vol 32768", 20s).empty()) << "cafe's volume changed";

    // Stopped, one zone falls silent; the other plays on.
    const auto frontMark = front.Samples().size();
    const auto stopped = Ctl({"-z", "cafe", "stop"});
    ASSERT_EQ(stopped.Exit, 0) << stopped.Err;
    EXPECT_TRUE(WaitFor([&] { return RecentPeak(cafe) < 400; }, 20s)) << Description(cafe);
    EXPECT_TRUE(PlaysOn(front, frontMark, tones, 2000)) << Description(front);

    // One zone killed outright: the other plays on, and still answers.
    const auto played = Ctl({"-z", "cafe", "play"});
    ASSERT_EQ(played.Exit, 0) << played.Err;
    ASSERT_TRUE(PlaysOn(cafe, cafe.Samples().size(), tones, 1000)) << Description(cafe);
    front.Server->Signal(SIGKILL);
    ASSERT_TRUE(front.Server->Wait(10s));
    const auto cafeMark = cafe.Samples().size();
    EXPECT_TRUE(WaitFor([&] { return RecentPeak(front) < 400; }, 20s)) << Description(front);
    EXPECT_TRUE(PlaysOn(cafe, cafeMark, tones, 3000)) << Description(cafe);
    const auto status = Ctl({"-z", "cafe", "status"});
    EXPECT_EQ(status.Exit, 0) << status.Err;
    EXPECT_NE(status.Out.find("playing"), std::string::npos) << status.Out;
    const auto gone = Ctl({"-z", "front", "status"});
    EXPECT_EQ(gone.Exit, 2) << gone.Out << gone.Err;
}

} // namespace
