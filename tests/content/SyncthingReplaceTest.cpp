// Music from the office: two real Syncthing instances on 127.0.0.1, an office that sends the
// music folder and a shop that receives it into the application directory of the real service,
// which plays into a null sink of a PulseAudio of the test's own. What the shop hears is recorded
// and cut into tones, one tone a track.
#include "DirectoryList.h"
#include "PulseServer.h"
#include "ServerProcess.h"
#include "ServiceFixture.h"
#include "SyncthingDevice.h"
#include "ToneRuns.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

using namespace TestSupport;

namespace {

// As a listener hears it: the output at its own rate, the sink's timing left to the players.
constexpr int Rate = 44100;
constexpr int TrackMs = 3000;
// A stream that joins an output already playing loses up to a few tens of milliseconds of its
// start in the null sink's monitor; whole means no more than that.
constexpr int WholeMs = TrackMs - 120;
// The longest silence heard between two tracks with the default settings.
constexpr double UsualGapMs = 40.0;
constexpr auto SyncDeadline = 120s;

const std::vector<int> OldTones{400, 700, 1000};
const std::vector<int> NewTones{1300, 1600};

// What never goes to a shop, and the service's loudness cache, which stays at the shop.
constexpr const char* Ignores =
    "*.part\n*.tmp\n(?d).DS_Store\n(?d)Thumbs.db\n(?d).sonvex-loudness\n";

std::set<std::string> Listing(const std::string& directory) {
    const auto names = Platform::ListDirectory(directory);
    return {names.begin(), names.end()};
}

} // namespace

// The office deletes every track of the folder the shop plays and puts new ones in its place
// while the shop plays the second: the shop hears each track whole, no silence longer than
// between any two tracks, and the new tracks after the one that played on.
TEST(SyncthingReplace, TheShopHearsNoBrokenTrackAndThenTheNewOnes) {
    PulseServer pulse;
    pulse.StartRecording(Rate, PulseServer::Latency::AsPlayersSet);
    TempDir office;
    ServiceFixture shop;
    const std::string officeMusic = office / "music";
    const std::string shopMusic = shop / "music";
    MakeDirectory(officeMusic + "/Demo");
    MakeDirectory(shopMusic);
    WriteFile(officeMusic + "/.stignore", Ignores);
    WriteFile(shopMusic + "/.stignore", Ignores);
    for (std::size_t i = 0; i < OldTones.size(); ++i)
        WriteWav(officeMusic + "/Demo/" + std::to_string(i + 1) + ".wav", TrackMs, Rate,
                 OldTones[i]);

    SyncthingDevice officeDevice("office");
    SyncthingDevice shopDevice("shop");
    officeDevice.Configure(shopDevice, {{"music", officeMusic, "sendonly"}});
    shopDevice.Configure(officeDevice, {{"music", shopMusic, "receiveonly"}});
    officeDevice.Start();
    shopDevice.Start();
    const auto synced = [&] {
        return officeDevice.HasCompleted(shopDevice, "music") && shopDevice.UpToDate("music");
    };
    ASSERT_TRUE(WaitFor([&] { return officeDevice.ConnectedTo(shopDevice); }, SyncDeadline));
    ASSERT_TRUE(WaitFor(
        [&] {
            return synced() &&
                   Listing(shopMusic + "/Demo") == std::set<std::string>{"1.wav", "2.wav", "3.wav"};
        },
        SyncDeadline));

    shop.Output = "pulsesink";
    shop.WriteSettings("Demo");
    shop.WriteEmptyShedule();
    ServerProcess service({"--dir", shop.Dir()});
    const auto heard = [&] { return HeardTones(FindToneRuns(pulse.Recorded(), Rate), OldTones); };
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto tones = heard();
            return tones.size() >= 2 && tones[1].Length() >= 500;
        },
        60s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate)) << service.Err();

    // The whole folder replaced at the office, with a download still under way beside it.
    const auto recordedMs = [&] { return static_cast<int>(pulse.Recorded().size() * 1000 / Rate); };
    const int replacedMs = recordedMs();
    for (std::size_t i = 0; i < OldTones.size(); ++i)
        std::filesystem::remove(officeMusic + "/Demo/" + std::to_string(i + 1) + ".wav");
    for (std::size_t i = 0; i < NewTones.size(); ++i)
        WriteWav(officeMusic + "/Demo/" + std::to_string(i + 4) + ".wav", TrackMs, Rate,
                 NewTones[i]);
    WriteWav(officeMusic + "/Demo/6.wav.part", TrackMs / 2, Rate, 1900);
    officeDevice.Post("/rest/db/scan?folder=music");
    ASSERT_TRUE(WaitFor(
        [&] {
            return synced() &&
                   Listing(shopMusic + "/Demo") == std::set<std::string>{"4.wav", "5.wav"};
        },
        SyncDeadline))
        << "at the shop: " << Listing(shopMusic + "/Demo").size() << " names";
    const int syncedMs = recordedMs();

    // Until both new tracks have been heard whole and the next round has begun.
    std::vector<int> allTones = OldTones;
    allTones.insert(allTones.end(), NewTones.begin(), NewTones.end());
    std::vector<ToneRun> tones;
    ASSERT_TRUE(WaitFor(
        [&] {
            tones = HeardTones(FindToneRuns(pulse.Recorded(), Rate), allTones);
            const auto firstNew = std::find_if(tones.begin(), tones.end(), [](const ToneRun& run) {
                return run.Hz >= NewTones.front();
            });
            return tones.end() - firstNew >= 3 && tones.back().Length() >= 200;
        },
        60s))
        << Describe(FindToneRuns(pulse.Recorded(), Rate));

    const auto samples = pulse.Recorded();
    const auto description = Describe(FindToneRuns(samples, Rate));
    // Every track but the one still playing heard whole, once a new one was heard no old one.
    bool newHeard = false;
    for (std::size_t i = 0; i + 1 < tones.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i + 1));
        EXPECT_GE(tones[i].Length(), WholeMs) << description;
        EXPECT_LE(tones[i].Length(), TrackMs + 60) << description;
        const bool isNew = tones[i].Hz >= NewTones.front();
        EXPECT_FALSE(newHeard && !isNew) << description;
        newHeard = newHeard || isNew;
    }
    // The new tracks, each in its turn, after the track that played through the replacement.
    const auto firstNew = std::find_if(
        tones.begin(), tones.end(), [](const ToneRun& run) { return run.Hz >= NewTones.front(); });
    ASSERT_GE(tones.end() - firstNew, 3) << description;
    EXPECT_NE(firstNew[0].Hz, firstNew[1].Hz) << description;
    EXPECT_EQ(firstNew[2].Hz, firstNew[0].Hz) << description;
    EXPECT_EQ(std::set<int>({firstNew[0].Hz, firstNew[1].Hz}),
              std::set<int>(NewTones.begin(), NewTones.end()))
        << description;

    // No silence beyond the usual gap anywhere from the first track to the last.
    const auto silences = Silences(samples, Rate, tones.front().StartMs, tones.back().EndMs);
    const double longest =
        silences.empty() ? 0.0 : *std::max_element(silences.begin(), silences.end());
    EXPECT_LE(longest, UsualGapMs) << description;
    // The figures, for the record: the longest silence and the gaps between tracks around the
    // replacement (from the track playing when it began to the first new one's end).
    std::string gaps;
    for (std::size_t i = 0; i + 1 < tones.size(); ++i) {
        if (tones[i + 1].StartMs < replacedMs - TrackMs || tones[i].StartMs > firstNew->EndMs)
            continue;
        const auto around = Silences(samples, Rate, tones[i].EndMs - 40, tones[i + 1].StartMs + 40);
        const double gap = around.empty() ? 0.0 : *std::max_element(around.begin(), around.end());
        gaps += (gaps.empty() ? "" : " ") + std::to_string(static_cast<int>(gap + 0.5));
    }
    std::printf("replacement at %d ms, synced at %d ms (%d ms); longest silence %.1f ms; gaps "
                "around it (ms): %s\n",
                replacedMs, syncedMs, syncedMs - replacedMs, longest, gaps.c_str());
    ::testing::Test::RecordProperty("longest_silence_ms", static_cast<int>(longest + 0.5));
    ::testing::Test::RecordProperty("gaps_ms", gaps);

    // Kept out by the ignore patterns, and everything on 127.0.0.1.
    EXPECT_FALSE(std::filesystem::exists(shopMusic + "/Demo/6.wav.part"));
    EXPECT_TRUE(officeDevice.StaysOnLoopback());
    EXPECT_TRUE(shopDevice.StaysOnLoopback());
}
