/*
 * Drives a TTrackPlayer against a recording device, which notes requests as text and gives
 * prepared answers, and then against a GStreamer device with a fake sink. Naming a file closes
 * what was open, Open and Play send requests, and IsPlaying compares a new position with the two
 * samples kept from earlier polls. The tests compare whole request lists, so a needless or
 * misplaced request fails as surely as a missing one. TakeCalls also empties the list, which lets
 * each step be checked by itself.
 */
#include "TrackPlayer.h"

#include "RecordingDevice.h"
#include "support/LineClient.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;
using TestSupport::RecordingDevice;

namespace {

// Play writes these two values into the samples. They differ from each other and from any real
// position, so a still device needs three polls to look ended: with readings of 500 the polls
// compare 500, -2084, -202001, then 500, 500, -2084, then 500, 500, 500.
constexpr std::int32_t LastAfterPlay = -2084;
constexpr std::int32_t PrevAfterPlay = -202001;

// A player that has been told a file and is playing it on device id 7.
void StartPlaying(TTrackPlayer& player, RecordingDevice& device,
                  const std::string& name = "/music/Morning/one.mp3") {
    player.SetFileName(name);
    player.Play();
    ASSERT_TRUE(player.Playing);
    // Drops the open and play requests, so the lists checked by the callers begin after them.
    device.TakeCalls();
}

} // namespace

TEST(TrackPlayer, StartsClosedWithZeroPositions) {
    RecordingDevice device;
    TTrackPlayer player(device);
    EXPECT_EQ(player.LastPosition, 0);
    EXPECT_EQ(player.PrevPosition, 0);
    EXPECT_FALSE(player.Playing);
    EXPECT_FALSE(player.Opened);
    EXPECT_EQ(player.FileName, "");
    EXPECT_EQ(device.Calls, Calls{});
}

TEST(TrackPlayer, OpenWithoutANameDoesNothing) {
    RecordingDevice device;
    TTrackPlayer player(device);
    player.Open();
    // Play opens a closed player first. Without a name that open does nothing, and no play request
    // follows.
    player.Play();
    EXPECT_FALSE(player.Opened);
    EXPECT_FALSE(player.Playing);
    EXPECT_EQ(device.Calls, Calls{});
}

TEST(TrackPlayer, OpenOpensOnceAndKeepsTheId) {
    RecordingDevice device;
    // An id other than the usual 7 shows that the player keeps and sends what the device answered.
    device.OpenAnswer = 42;
    TTrackPlayer player(device);
    player.SetFileName("/music/Morning/one.mp3");
    EXPECT_EQ(device.TakeCalls(), Calls{}); // naming a file does not open it

    player.Open();
    EXPECT_TRUE(player.Opened);
    EXPECT_EQ(player.DeviceId, 42u);
    player.Open();
    player.Play();
    player.Open(); // while playing
    // Three calls of Open and one of Play leave a single open request, since an open player skips
    // it.
    EXPECT_EQ(device.TakeCalls(), (Calls{"Open /music/Morning/one.mp3", "Play 42"}));
}

TEST(TrackPlayer, RefusedOpenLeavesTheOldIdAndStaysClosed) {
    RecordingDevice device;
    TTrackPlayer player(device);
    player.SetFileName("/music/a.mp3");
    player.Open();
    ASSERT_EQ(player.DeviceId, 7u);
    device.TakeCalls();

    device.OpenAnswer = std::nullopt;
    // The old stream is closed here, on naming, and not when the next open succeeds. A refused
    // open therefore leaves nothing to fall back on.
    player.SetFileName("/music/broken.mp3");
    player.Play();
    EXPECT_FALSE(player.Opened);
    EXPECT_FALSE(player.Playing);
    // The id outlives the stream it belonged to, so Opened and not DeviceId tells whether there is
    // a stream.
    EXPECT_EQ(player.DeviceId, 7u);
    // No play request went out, so the samples are not reset.
    EXPECT_EQ(player.LastPosition, 0);
    EXPECT_EQ(player.PrevPosition, 0);
    EXPECT_EQ(device.TakeCalls(), (Calls{"Close 7", "Open /music/broken.mp3"}));
}

TEST(TrackPlayer, SameNameLeavesTheDeviceAlone) {
    RecordingDevice device;
    TTrackPlayer player(device);
    StartPlaying(player, device, "/music/Morning/one.mp3");
    // Pausing first shows that the same name does not disturb a held stream either: it stays open
    // and the next Play resumes it.
    player.Pause();
    device.TakeCalls();

    player.SetFileName("/music/Morning/one.mp3");
    EXPECT_EQ(device.TakeCalls(), Calls{});
    EXPECT_TRUE(player.Opened);
    EXPECT_TRUE(player.Playing);
    player.Play(); // continues on the open device, no reopening
    EXPECT_EQ(device.TakeCalls(), Calls{"Play 7"});
}

TEST(TrackPlayer, NewNameStopsAndCloses) {
    struct Row {
        const char* Name;
        bool Play;
        const char* NewName;
        Calls Expected;
    };
    // Stop comes before Close and is sent only for a playing stream. Names are compared exactly,
    // because on a case-sensitive file system one.mp3 and ONE.mp3 are two files. The empty name
    // closes the stream like any other new name.
    for (const Row& row : {
             Row{"playing", true, "/music/Morning/two.mp3", {"Stop 7", "Close 7"}},
             Row{"open, idle", false, "/music/Morning/two.mp3", {"Close 7"}},
             Row{"names differ only in case",
                 true,
                 "/music/Morning/ONE.mp3",
                 {"Stop 7", "Close 7"}},
             Row{"the empty name", true, "", {"Stop 7", "Close 7"}},
         }) {
        SCOPED_TRACE(row.Name);
        RecordingDevice device;
        TTrackPlayer player(device);
        player.SetFileName("/music/Morning/one.mp3");
        player.Open();
        if (row.Play)
            player.Play();
        device.TakeCalls();

        player.SetFileName(row.NewName);
        EXPECT_EQ(device.TakeCalls(), row.Expected);
        // Naming a file does not start it: the player is left closed with the new name, waiting
        // for Open or Play.
        EXPECT_FALSE(player.Opened);
        EXPECT_FALSE(player.Playing);
        EXPECT_EQ(player.FileName, row.NewName);
    }
}

TEST(TrackPlayer, PlayOpensFirstAndResetsTheSamples) {
    RecordingDevice device;
    TTrackPlayer player(device);
    player.SetFileName("/music/a.mp3");
    player.Play();
    EXPECT_EQ(device.TakeCalls(), (Calls{"Open /music/a.mp3", "Play 7"}));
    EXPECT_TRUE(player.Opened);
    EXPECT_TRUE(player.Playing);
    EXPECT_EQ(player.LastPosition, LastAfterPlay);
    EXPECT_EQ(player.PrevPosition, PrevAfterPlay);
}

// The samples are reset once a play request has gone out, whatever the answer. A refused open does
// not get that far and leaves them as they were. After a refused play the stream stays open, so
// another Play needs no new open.
TEST(TrackPlayer, RefusedPlayClearsPlayingAndStillResetsTheSamples) {
    RecordingDevice device;
    device.PlayAnswer = false;
    TTrackPlayer player(device);
    player.SetFileName("/music/a.mp3");
    player.Open();
    player.IsPlaying(); // some sample other than the sentinels
    player.Play();
    EXPECT_TRUE(player.Opened);
    EXPECT_FALSE(player.Playing);
    EXPECT_EQ(player.LastPosition, LastAfterPlay);
    EXPECT_EQ(player.PrevPosition, PrevAfterPlay);
}

// Pause looks at Playing alone: without it no request is sent, whether the player is closed or
// open and idle.
TEST(TrackPlayer, PauseOnlyWhilePlaying) {
    RecordingDevice device;
    TTrackPlayer player(device);
    player.Pause(); // closed
    player.SetFileName("/music/a.mp3");
    player.Open();
    player.Pause(); // open, idle
    EXPECT_EQ(device.TakeCalls(), Calls{"Open /music/a.mp3"});

    player.Play();
    device.TakeCalls();
    player.Pause();
    EXPECT_EQ(device.TakeCalls(), Calls{"Pause 7"});
    EXPECT_TRUE(player.Playing); // even though the fake refuses the pause
    // Playing is still set after the first pause, so a second one sends the request again.
    player.Pause();
    EXPECT_EQ(device.TakeCalls(), Calls{"Pause 7"});
}

TEST(TrackPlayer, PauseThenPlaySendsPlayAgainAndResetsTheSamples) {
    RecordingDevice device;
    TTrackPlayer player(device);
    StartPlaying(player, device);
    // Two polls at 5000 fill both samples with 5000. Without the reset in Play, the first poll
    // after resuming at 5000 would be the third equal reading and would pass for the end of the
    // track.
    device.PositionAnswer = 5000;
    player.IsPlaying();
    player.IsPlaying();
    player.Pause();
    player.Play();
    EXPECT_EQ(device.TakeCalls(), (Calls{"Position 7", "Position 7", "Pause 7", "Play 7"}));
    EXPECT_EQ(player.LastPosition, LastAfterPlay);
    EXPECT_EQ(player.PrevPosition, PrevAfterPlay);
}

TEST(TrackPlayer, StopThenPlaySendsOnlyPlay) {
    RecordingDevice device;
    TTrackPlayer player(device);
    StartPlaying(player, device);
    // Stop ends the playing but keeps the stream open, which is why the later Play sends no open
    // request.
    player.Stop();
    EXPECT_FALSE(player.Playing);
    EXPECT_TRUE(player.Opened);
    player.Stop(); // not playing any more
    player.Play();
    EXPECT_EQ(device.TakeCalls(), (Calls{"Stop 7", "Play 7"}));
    EXPECT_TRUE(player.Playing);
}

TEST(TrackPlayer, CloseStopsOnlyWhatPlays) {
    struct Row {
        const char* Name;
        bool Open;
        bool Play;
        Calls Expected;
    };
    for (const Row& row : {
             Row{"closed", false, false, {}},
             Row{"open, idle", true, false, {"Close 7"}},
             Row{"playing", true, true, {"Stop 7", "Close 7"}},
         }) {
        SCOPED_TRACE(row.Name);
        RecordingDevice device;
        TTrackPlayer player(device);
        player.SetFileName("/music/a.mp3");
        if (row.Open)
            player.Open();
        if (row.Play)
            player.Play();
        device.TakeCalls();
        // Close keeps the file name, so the player can be opened again without being told the
        // file.
        player.Close();
        EXPECT_EQ(device.TakeCalls(), row.Expected);
        EXPECT_FALSE(player.Opened);
        EXPECT_FALSE(player.Playing);
        EXPECT_EQ(player.FileName, "/music/a.mp3");
    }
}

TEST(TrackPlayer, DestructorClosesTheDevice) {
    RecordingDevice device;
    {
        // The inner block destroys the player while the device still exists to record it. The
        // player closes its device on destruction, so the device must outlive it.
        TTrackPlayer player(device);
        StartPlaying(player, device);
    }
    EXPECT_EQ(device.Calls, (Calls{"Stop 7", "Close 7"}));
}

TEST(TrackPlayer, PositionOfAClosedDeviceIsZeroWithoutAsking) {
    RecordingDevice device;
    // This answer would show up below if the closed player asked the device after all.
    device.PositionAnswer = 1234;
    TTrackPlayer player(device);
    EXPECT_EQ(player.GetPosition(), 0);
    player.SetFileName("/music/a.mp3");
    player.Open();
    player.Close();
    device.TakeCalls();
    EXPECT_EQ(player.GetPosition(), 0);
    EXPECT_EQ(device.Calls, Calls{});
}

TEST(TrackPlayer, PositionComesFromTheDeviceAndAFailedQueryIsZero) {
    RecordingDevice device;
    // The answers are used up one per query, and an empty one is a failed query. The 99 after it
    // shows that one failure does not spoil later readings.
    device.Positions = {1234, std::nullopt, 99};
    TTrackPlayer player(device);
    player.SetFileName("/music/a.mp3");
    player.Open(); // open and idle is enough to ask
    EXPECT_EQ(player.GetPosition(), 1234);
    EXPECT_EQ(player.GetPosition(), 0);
    EXPECT_EQ(player.GetPosition(), 99);
    EXPECT_EQ(device.TakeCalls(),
              (Calls{"Open /music/a.mp3", "Position 7", "Position 7", "Position 7"}));
}

TEST(TrackPlayer, IsPlayingNeedsThreeEqualReadings) {
    struct Row {
        const char* Name;
        std::vector<std::uint32_t> Readings;
        std::vector<bool> Answers;
    };
    // A poll answers false when the new reading equals both samples, and then the samples shift by
    // one. In the row with one changed reading, the fourth poll compares 200, 100, 100 and the
    // fifth 200, 200, 100, both moving; the sixth finds 200 three times. An answer of false does
    // not latch: a later change gives true again.
    for (const Row& row : {
             Row{"a device that never moves", {500, 500, 500, 500}, {true, true, false, false}},
             Row{"position zero", {0, 0, 0}, {true, true, false}},
             Row{"a moving track", {100, 400, 700, 1000}, {true, true, true, true}},
             Row{"one changed reading restarts the count",
                 {100, 100, 100, 200, 200, 200},
                 {true, true, false, true, true, false}},
             Row{"a change between equal pairs",
                 {300, 300, 600, 600, 600},
                 {true, true, true, true, false}},
             Row{"a track running out",
                 {2000, 2300, 2410, 2410, 2410},
                 {true, true, true, true, false}},
         }) {
        SCOPED_TRACE(row.Name);
        RecordingDevice device;
        TTrackPlayer player(device);
        StartPlaying(player, device);
        device.Positions.assign(row.Readings.begin(), row.Readings.end());
        std::vector<bool> answers;
        for (std::size_t i = 0; i < row.Readings.size(); ++i)
            answers.push_back(player.IsPlaying());
        EXPECT_EQ(answers, row.Answers);
        // After the loop the samples hold the last two readings, newest in LastPosition. This
        // needs rows of at least two readings.
        const auto n = row.Readings.size();
        EXPECT_EQ(player.LastPosition, static_cast<std::int32_t>(row.Readings[n - 1]));
        EXPECT_EQ(player.PrevPosition, static_cast<std::int32_t>(row.Readings[n - 2]));
    }
}

// Where the device tells the end of a stream, the end is taken at once; where it says its output
// is still starting, a still position is no end.
TEST(TrackPlayer, IsPlayingFollowsTheDevicesReports) {
    struct Row {
        const char* Name;
        bool Ended;
        bool Starting;
        std::vector<std::uint32_t> Readings;
        std::vector<bool> Answers;
    };
    // An end report gives false from the first poll, even while the position moves, and it is
    // weighed before a start report. A start report keeps the answer true however long the
    // position stands still: four readings of 120 would otherwise give false at the third.
    for (const Row& row : {
             Row{"ended while moving", true, false, {100, 400}, {false, false}},
             Row{"ended, the samples still shift",
                 true,
                 false,
                 {100, 100, 100},
                 {false, false, false}},
             Row{"starting, held still",
                 false,
                 true,
                 {120, 120, 120, 120},
                 {true, true, true, true}},
             Row{"starting and moving", false, true, {100, 400, 700}, {true, true, true}},
             Row{"an end outweighs a start", true, true, {120}, {false}},
         }) {
        SCOPED_TRACE(row.Name);
        RecordingDevice device;
        TTrackPlayer player(device);
        StartPlaying(player, device);
        device.EndedAnswer = row.Ended;
        device.StartingAnswer = row.Starting;
        device.Positions.assign(row.Readings.begin(), row.Readings.end());
        std::vector<bool> answers;
        for (std::size_t i = 0; i < row.Readings.size(); ++i)
            answers.push_back(player.IsPlaying());
        EXPECT_EQ(answers, row.Answers);
        // The reading is stored even when a report decides the answer. PrevPosition is not
        // compared here because the last row has a single reading.
        EXPECT_EQ(player.LastPosition, static_cast<std::int32_t>(row.Readings.back()));
    }
}

TEST(TrackPlayer, ReportsOfAStoppedStreamAreNotAsked) {
    // Stopped, the position alone tells, as before (a refused open: see the closed player's
    // test below).
    RecordingDevice device;
    device.EndedAnswer = true;
    device.StartingAnswer = true;
    TTrackPlayer player(device);
    player.SetFileName("/music/good.mp3");
    player.Play();
    player.Stop();
    // The position stands still and the sentinels from Play are still in the samples, so the third
    // poll is the first to give false. If the end report were asked, this first poll would be
    // false; if the start report were asked, the third would be true.
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(player.IsPlaying());
}

// The same track chosen again after it has run out is opened afresh, so a folder of one track
// plays it again; chosen again while it plays, it is left alone.
TEST(TrackPlayer, SameNameReopensOnlyAStreamThatHasEnded) {
    RecordingDevice device;
    TTrackPlayer player(device);
    StartPlaying(player, device, "/music/one.mp3");
    player.SetFileName("/music/one.mp3");
    EXPECT_EQ(device.TakeCalls(), Calls{});

    device.EndedAnswer = true;
    // The name is unchanged, but the end report makes the player treat it as a new choice: it
    // stops and closes, and leaves the opening to Play.
    player.SetFileName("/music/one.mp3");
    EXPECT_EQ(device.TakeCalls(), (Calls{"Stop 7", "Close 7"}));
    EXPECT_FALSE(player.Opened);
    EXPECT_EQ(player.FileName, "/music/one.mp3");
    // The fake repeats its answer until it is changed, and the reopened stream has not ended.
    device.EndedAnswer = false;
    player.Play();
    EXPECT_EQ(device.TakeCalls(), (Calls{"Open /music/one.mp3", "Play 7"}));
}

// A device that went on with the next file by itself: the track the player knows has ended,
// and choosing the file it went on with keeps the stream as it plays.
TEST(TrackPlayer, AStreamThatWentOnIsAdoptedNotReopened) {
    RecordingDevice device;
    TTrackPlayer player(device);
    StartPlaying(player, device, "/music/a.mp3");
    player.SetNext("/music/b.mp3");
    EXPECT_EQ(device.TakeCalls(), Calls{"SetNext 7 /music/b.mp3"});

    // The device names the file it is playing. While that matches the player's own file name, the
    // positions decide as usual.
    device.NowPlayingAnswer = "/music/a.mp3";
    device.PositionAnswer = 2000;
    EXPECT_TRUE(player.IsPlaying());
    device.NowPlayingAnswer = "/music/b.mp3";
    // The position is still 2000, so the samples alone would compare 2000, 2000, -2084 and answer
    // true. The false comes from the device naming another file.
    EXPECT_FALSE(player.IsPlaying()) << "the known track has ended";

    device.TakeCalls();
    // The new name is the one the device reports, so the stream is kept and only FileName changes.
    // Open then finds the player open and sends nothing, and Play repeats its request on the same
    // id.
    player.SetFileName("/music/b.mp3");
    player.Open();
    player.Play();
    EXPECT_EQ(device.TakeCalls(), Calls{"Play 7"});
    EXPECT_EQ(player.FileName, "/music/b.mp3");
    // Player and device name the same file again, so the track counts as playing.
    EXPECT_TRUE(player.IsPlaying());

    // Any other file closes the stream as before.
    device.TakeCalls();
    player.SetFileName("/music/c.mp3");
    EXPECT_EQ(device.TakeCalls(), (Calls{"Stop 7", "Close 7"}));
}

TEST(TrackPlayer, IsPlayingOnAClosedPlayerReadsZeroWithoutTheDevice) {
    RecordingDevice device;
    TTrackPlayer player(device);
    // A new player's samples are both 0, the position of a closed device.
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(device.Calls, Calls{});

    // After a refused open the third poll reports the end, so the service moves on; the end
    // and start reports of a stream that never opened are not asked.
    device.OpenAnswer = std::nullopt;
    device.EndedAnswer = true;
    device.StartingAnswer = true;
    // Stands for samples left by an earlier track. The refused open does not reset them, and the
    // closed player reads 0, so the polls compare 0, 3000, 3000, then 0, 0, 3000, then 0, 0, 0.
    player.LastPosition = 3000;
    player.PrevPosition = 3000;
    player.SetFileName("/music/broken.mp3");
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(player.IsPlaying());
    // Five polls and a play have passed, yet the refused open is the sole request.
    EXPECT_EQ(device.Calls, Calls{"Open /music/broken.mp3"});
}

TEST(TrackPlayer, IsPlayingSwallowsAFailedQuery) {
    RecordingDevice device;
    TTrackPlayer player(device);
    StartPlaying(player, device);
    device.PositionAnswer = 800;
    player.IsPlaying();
    device.ThrowOnPosition = true;
    // A throwing query answers false for this poll and is caught before the samples shift. The
    // next poll goes on from 800 and -2084 as if this one had not happened.
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.LastPosition, 800); // samples untouched
    EXPECT_EQ(player.PrevPosition, LastAfterPlay);
    device.ThrowOnPosition = false;
    EXPECT_TRUE(player.IsPlaying()); // 800, 800, -2084: still counts as moving
    // Now the samples are 800 and 800, so the third good reading of 800 is taken as the end.
    EXPECT_FALSE(player.IsPlaying());
}

TEST(TrackPlayer, SetVolumePutsTheValueInBothHalves) {
    struct Row {
        std::int32_t Value;
        std::uint32_t Word;
    };
    // The value goes into the low and the high 16 bits alike. 65535 is the largest that fits one
    // half and sets all 32 bits; 1 gives 0x00010001.
    for (const Row row : {Row{30000, 30000u | (30000u << 16)}, Row{0, 0}, Row{65535, 0xFFFFFFFFu},
                          Row{1, 0x00010001u}}) {
        SCOPED_TRACE(row.Value);
        RecordingDevice device;
        TTrackPlayer player(device);
        player.SetVolume(row.Value);
        // The device is asked whether it has a volume control before the word is sent.
        EXPECT_EQ(device.Calls,
                  (Calls{"HasVolumeControl", "SetVolume " + std::to_string(row.Word)}));
    }
    EXPECT_EQ(30000u | (30000u << 16), 1966110000u);
}

TEST(TrackPlayer, VolumeWithoutControlIsZeroAndUntouched) {
    RecordingDevice device;
    device.VolumeControl = false;
    device.VolumeWord = 0x80008000u;
    TTrackPlayer player(device);
    player.SetVolume(30000);
    EXPECT_EQ(player.GetVolume(), 0u);
    // One question comes from SetVolume and one from GetVolume; each gives up after the answer no.
    EXPECT_EQ(device.Calls, (Calls{"HasVolumeControl", "HasVolumeControl"}));
    EXPECT_EQ(device.VolumeWord, 0x80008000u);
}

TEST(TrackPlayer, GetVolumeReadsTheDeviceWord) {
    RecordingDevice device;
    device.VolumeWord = 0x75307530u;
    TTrackPlayer player(device);
    // GetVolume gives the whole word, not one half. After SetVolume(30000), which is 0x7530 in
    // hexadecimal, it reads 0x75307530 and not 30000.
    EXPECT_EQ(player.GetVolume(), 0x75307530u);
    EXPECT_EQ(device.Calls, (Calls{"HasVolumeControl", "GetVolume"}));
}

// On the real device: a short track plays to its end and is reported finished at the first poll
// after it, polled every 300 ms as the service does.
TEST(TrackPlayerOnGStreamer, ShortTrackEndsAtTheFirstPollAfterItsEnd) {
    TestSupport::TempDir dir;
    const std::string track = dir / "short.wav";
    TestSupport::WriteWav(track, 1000);
    // The fake sink throws the sound away but keeps to the clock, so the track takes its real
    // second without a sound card.
    const auto device = Platform::CreateGstAudioDevice("fakesink sync=true");
    // Declared after the device and so destroyed before it, which lets the player close a device
    // that still exists.
    TTrackPlayer player(*device);

    const auto started = std::chrono::steady_clock::now();
    player.SetFileName(track);
    player.Open();
    ASSERT_TRUE(player.Opened);
    player.SetVolume(65535);
    EXPECT_EQ(player.GetVolume(), 0xFFFFFFFFu);
    player.Play();
    ASSERT_TRUE(player.Playing);

    std::vector<std::int32_t> readings;
    bool ended = false;
    // Forty polls of 300 ms limit the wait to about 12 s if the end is not noticed.
    for (int poll = 0; poll < 40 && !ended; ++poll) {
        std::this_thread::sleep_for(300ms);
        ended = !player.IsPlaying();
        // IsPlaying has just stored its reading, so this is the position the answer was based on.
        readings.push_back(player.LastPosition);
    }
    ASSERT_TRUE(ended) << "still moving after 12 s";
    const auto elapsed = std::chrono::steady_clock::now() - started;

    const std::size_t n = readings.size();
    ASSERT_GE(n, 3u);
    const std::int32_t end = readings[n - 1];
    EXPECT_GE(end, 950) << "the end of the track, not the last reading before it";
    EXPECT_LE(end, 1100);
    // Judged by position alone, the end would need three equal readings. A last reading above the
    // one before it proves that the device's end report was used.
    EXPECT_LT(readings[n - 2], end) << "the end should be reported without equal readings";
    for (std::size_t i = 1; i < n; ++i)
        EXPECT_LE(readings[i - 1], readings[i]);
    EXPECT_GE(elapsed, 1s); // it really played in real time
    // Polls fall at about 300, 600, 900 and 1200 ms, and the fourth is the first after the end.
    // Waiting for three equal readings would take two more polls and reach 1800 ms.
    EXPECT_LT(elapsed, 1800ms);

    // Chosen again, it plays again from its start.
    player.SetFileName(track);
    player.Play();
    ASSERT_TRUE(player.Playing);
    EXPECT_TRUE(
        TestSupport::WaitFor([&] { return player.IsPlaying() && player.GetPosition() > 0; }));
    // Below 900 means a fresh start; a stream left at its end would read close to 1000.
    EXPECT_LT(player.GetPosition(), 900);
    player.Stop();
    player.Close();
    EXPECT_FALSE(player.Opened);
}

TEST(TrackPlayerOnGStreamer, UnplayableFileIsPassedOverAtTheThirdPoll) {
    TestSupport::TempDir dir;
    TestSupport::WriteWav(dir / "good.wav", 3000);
    TestSupport::WriteFile(dir / "notes.mp3", "these are not sounds\n");
    const auto device = Platform::CreateGstAudioDevice("fakesink sync=true");
    TTrackPlayer player(*device);

    // A track before it leaves its own samples behind, as in the service.
    player.SetFileName(dir / "good.wav");
    player.Play();
    ASSERT_TRUE(player.Playing);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return player.GetPosition() >= 300; }));
    // Two polls push both sentinels out of the samples and leave real positions there. A fresh
    // player's two zeros would make the first poll below answer false.
    player.IsPlaying();
    player.IsPlaying();
    ASSERT_GT(player.LastPosition, 0);

    player.SetFileName(dir / "notes.mp3");
    player.Open();
    player.SetVolume(30000);
    player.Play();
    EXPECT_FALSE(player.Opened);
    EXPECT_FALSE(player.Playing);
    EXPECT_EQ(player.GetPosition(), 0);
    // The closed player reads 0 against samples above 0. The first two polls shift the old values
    // out and the third finds three zeros, which lets a caller polling for the end move on past
    // the bad file.
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(player.IsPlaying());
}
