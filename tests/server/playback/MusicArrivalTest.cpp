// Music that changes under the running service: tracks added, files still being copied or under
// a sync engine's temporary name, the playing track deleted or replaced, the folder emptied.
#include "ServiceFixture.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

using namespace TestSupport;

namespace {

constexpr auto Deadline = 30s;

bool IsTrack(const std::string& line) {
    return line.starts_with("tra ");
}

// The name of the next "tra" line, skipping others; empty (and a failed test) at the deadline.
std::string NextTrack(LineClient& client, std::chrono::milliseconds timeout = Deadline) {
    const auto lines = client.ReadUntil(IsTrack, timeout);
    return lines.empty() || !IsTrack(lines.back()) ? std::string() : lines.back().substr(4);
}

// A service on Demo with the given tracks, in directory order, its client past the start.
struct Playing {
    // The first of `names` lasts `firstMilliseconds` when that is given.
    explicit Playing(const std::vector<std::string>& names, int milliseconds = 700,
                     int firstMilliseconds = 0) {
        Service.WriteSettings();
        Service.WriteEmptyShedule();
        Service.AddTracks("Demo", names, milliseconds);
        if (firstMilliseconds > 0)
            Service.AddTracks("Demo", {names.front()}, firstMilliseconds);
        EXPECT_TRUE(Service.Start());
        Client = std::make_unique<LineClient>(Service.Port);
        const auto start = Client->ReadUntilLine("trs ply");
        const auto first = std::find_if(start.begin(), start.end(), IsTrack);
        First = first == start.end() ? NextTrack(*Client) : first->substr(4);
    }
    std::string Music(const std::string& name) const { return Service / ("music/Demo/" + name); }

    ServiceFixture Service;
    std::unique_ptr<LineClient> Client;
    std::string First;
};

} // namespace

TEST(MusicArrival, TrackAddedToThePlayingFolderIsPlayedInTheNextRound) {
    Playing playing({"a.wav", "c.wav"});
    ASSERT_EQ(playing.First, "a.wav");
    WriteWav(playing.Music("b.wav"), 700);
    // The lookahead may already hold c.wav for this round; the round after has b.wav in order.
    std::vector<std::string> heard;
    while (heard.size() < 6 && (heard.empty() || heard.back() != "b.wav"))
        heard.push_back(NextTrack(*playing.Client));
    ASSERT_EQ(heard.back(), "b.wav") << "not played within two rounds";
    EXPECT_EQ(NextTrack(*playing.Client), "c.wav");
    EXPECT_EQ(NextTrack(*playing.Client), "a.wav");
    EXPECT_TRUE(playing.Service.WaitForLog("в папке music/Demo появились новые треки: 1"));
}

TEST(MusicArrival, FilesStillArrivingAreNeverPlayedUntilComplete) {
    Playing playing({"a.wav", "z.wav"}, 500);
    // Complete audio under every temporary name: only the name keeps each from being played.
    const std::vector<std::string> temporary{".syncthing.b.wav.tmp",
                                             "~syncthing~b.wav.tmp",
                                             "b.wav.part",
                                             "b.wav.partial",
                                             "b.wav.crdownload",
                                             "b.wav.download",
                                             "b.wav.tmp",
                                             "b.wav.!qB",
                                             "B.WAV.PART"};
    for (const auto& name : temporary)
        WriteWav(playing.Music(name), 500);
    // A copy in progress: a complete track's bytes, a piece every 300 ms, far from its end
    // while the other tracks go round.
    WriteWav(playing.Service / "whole.wav", 20000);
    const auto whole = ReadFile(playing.Service / "whole.wav");
    std::ofstream growing(playing.Music("m growing.wav"), std::ios::binary);
    std::size_t written = 0;
    auto due = std::chrono::steady_clock::now();
    for (int rounds = 0; rounds < 4;) {
        if (std::chrono::steady_clock::now() >= due) {
            ASSERT_LT(written + 2000, whole.size());
            growing.write(whole.data() + written, 2000);
            growing.flush();
            written += 2000;
            due += 300ms;
        }
        if (const auto line = playing.Client->ReadLine(100ms); line && IsTrack(*line)) {
            const auto name = line->substr(4);
            ASSERT_TRUE(name == "a.wav" || name == "z.wav") << name << " was played";
            rounds += name == "a.wav";
        }
    }
    // Counted: the eight temporary names that are listed (a hidden one never is) and the copy.
    EXPECT_TRUE(playing.Service.WaitForLog(
        "в папке music/Demo файлы ещё копируются, не играю их до конца записи: 9"));
    // Finished: the rest of the copy, and a download renamed into place.
    growing.write(whole.data() + written, static_cast<std::streamsize>(whole.size() - written));
    growing.close();
    ASSERT_EQ(std::rename(playing.Music("b.wav.part").c_str(), playing.Music("b.wav").c_str()), 0);
    std::set<std::string> heard;
    for (int i = 0; i < 40 && !(heard.contains("b.wav") && heard.contains("m growing.wav")); ++i) {
        const auto name = NextTrack(*playing.Client);
        ASSERT_EQ(std::count(temporary.begin(), temporary.end(), name), 0) << name;
        heard.insert(name);
    }
    EXPECT_TRUE(heard.contains("b.wav"));
    EXPECT_TRUE(heard.contains("m growing.wav"));
}

// What happens to a file while it, or the one after it, plays; the tracks heard next.
struct ChangeCase {
    const char* Name;
    void (*Change)(const Playing&);
    std::vector<std::string> Then;
};

class PlayingFileChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PlayingFileChanges, TheServiceGoesOnWithTheTracksThatAreThere) {
    // The first track is long enough to change it while it plays.
    Playing playing({"1.wav", "2.wav", "3.wav"}, 700, 3000);
    ASSERT_EQ(playing.First, "1.wav");
    GetParam().Change(playing);
    for (const auto& expected : GetParam().Then)
        ASSERT_EQ(NextTrack(*playing.Client), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayingFileChanges,
    ::testing::Values(
        ChangeCase{"PlayingDeleted",
                   [](const Playing& p) { std::filesystem::remove(p.Music("1.wav")); },
                   {"2.wav", "3.wav", "2.wav", "3.wav"}},
        ChangeCase{"PlayingReplaced",
                   [](const Playing& p) {
                       WriteWav(p.Music(".1.wav.new"), 700, 8000, 880.0);
                       std::filesystem::rename(p.Music(".1.wav.new"), p.Music("1.wav"));
                   },
                   {"2.wav", "3.wav", "1.wav", "2.wav"}},
        ChangeCase{"NextDeleted",
                   [](const Playing& p) { std::filesystem::remove(p.Music("2.wav")); },
                   {"3.wav", "1.wav", "3.wav"}},
        ChangeCase{"AllButThePlayingDeleted",
                   [](const Playing& p) {
                       std::filesystem::remove(p.Music("2.wav"));
                       std::filesystem::remove(p.Music("3.wav"));
                   },
                   {"1.wav", "1.wav"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MusicArrival, EmptiedFolderIsWaitedForAndPlaysWhenTracksAreBack) {
    Playing playing({"1.wav", "2.wav"});
    std::filesystem::remove(playing.Music("1.wav"));
    std::filesystem::remove(playing.Music("2.wav"));
    playing.Client->ReadUntilLine("trs sto", Deadline);
    EXPECT_TRUE(playing.Service.WaitForLog("в папке music/Demo нет треков: жду, пока они появятся",
                                           Deadline));
    // Reachable while it waits, and says why it does not play.
    playing.Client->Send("trs ply");
    playing.Client->ReadUntilLine("rej trs ply: в папке music/Demo нет треков");
    WriteWav(playing.Music("3.wav"), 700);
    playing.Client->ReadUntilLine("tra 3.wav", Deadline);
    playing.Client->ReadUntilLine("trs ply", Deadline);
    EXPECT_TRUE(playing.Service.WaitForLog("в папке music/Demo появились треки"));
}
