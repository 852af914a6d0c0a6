// Announcements heard through a real sound server: PulseAudio's null sink, its monitor recorded
// and cut into tones (one tone a track, another for the message), on a clock the test sets.
#include "AnnouncementService.h"
#include "PulseServer.h"
#include "ToneRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

namespace {

constexpr int WindowMs = LevelWindowMs;

// The mean of levels[from, to) (window indices), in decibels.
double MeanDb(const std::vector<double>& levels, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += levels[i];
    return 20.0 * std::log10(sum / static_cast<double>(to - from));
}

} // namespace

// A ducked message: heard at once over the music, at the service's volume; the music under it
// lower by duck_db, and back at its level after it.
TEST_F(NullSinkAnnouncements, TheMusicUnderADuckedMessageIsLowerByTheSetAmount) {
    PulseServer pulse;
    pulse.StartRecording();
    Service.Output = "pulsesink";
    Start("[offer]\r\nfile=long.wav\r\nat=1000\r\nmode=duck\r\nduck_db=12\r\n",
          Monday(0, 9, 59, 30), 30000);
    ASSERT_TRUE(WaitForTones(pulse, 1, 3000, 20s)) << Heard(pulse);
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    Service.SetNow(Monday(0, 10, 0, 5));
    client.ReadUntilLine("anc offer", 10s);
    client.ReadUntilLine("anc ", 15s);
    // Music after the message: two seconds, and the output's latency.
    const auto end = pulse.Recorded().size();
    ASSERT_TRUE(WaitFor([&] { return pulse.Recorded().size() >= end + 3 * Rate; }, 10s));

    const auto recorded = pulse.Recorded();
    const auto music = ToneLevels(recorded, Rate, 400);
    const auto message = ToneLevels(recorded, Rate, 1300);
    const auto span = AboveHalfPeak(message);
    const std::size_t first = span.First;
    const std::size_t last = span.LastEnd;
    const std::size_t perSecond = 1000 / WindowMs;
    ASSERT_GE(first, 2 * perSecond) << "no music before the message";
    ASSERT_GE(last - first, 3 * perSecond) << "the message was not heard whole";
    ASSERT_GE(music.size(), last + 2 * perSecond);

    const double before = MeanDb(music, first - 2 * perSecond, first - perSecond / 2);
    // The ramps take half a second, and the sound server may hold the first moments back.
    const double under = MeanDb(music, first + perSecond, last - perSecond / 2);
    const double after = MeanDb(music, last + perSecond, last + 2 * perSecond);
    const double spoken = MeanDb(message, first + perSecond / 2, last - perSecond / 2);
    SCOPED_TRACE("before " + std::to_string(before) + " dB, under " + std::to_string(under) +
                 " dB, after " + std::to_string(after) + " dB, message " + std::to_string(spoken) +
                 " dB");
    RecordProperty("music_lowered_db", std::to_string(before - under));
    RecordProperty("music_back_db", std::to_string(after - before));
    EXPECT_NEAR(before - under, 12.0, 1.5);
    EXPECT_NEAR(after, before, 1.0);
    // The message plays at the service's volume, as the music did before it.
    EXPECT_NEAR(spoken, before, 1.5);
    EXPECT_EQ(Service.CountLog("объявление: offer"), 1u);
}

namespace {

// What a command given while a message plays between tracks leaves to be heard after it.
struct MessageCut {
    const char* Name;
    const char* Command;
    bool NextHeard; // the next track follows it; otherwise silence
};

void PrintTo(const MessageCut& cut, std::ostream* out) {
    *out << cut.Name;
}

} // namespace

class NullSinkMessageCuts : public NullSinkAnnouncements,
                            public ::testing::WithParamInterface<MessageCut> {};

// The message stops at once, and never sounds together with a track.
TEST_P(NullSinkMessageCuts, TheMessageStopsAtOnceAndNothingSoundsUnderIt) {
    const auto& cut = GetParam();
    PulseServer pulse;
    pulse.StartRecording();
    Service.Output = "pulsesink";
    Start("[long]\r\nfile=long.wav\r\nevery_tracks=1\r\n", Monday(0, 10, 0), 2000);
    LineClient client(Service.Port);
    client.ReadUntilLine("anc long", 20s);
    // A second of the message heard, then the command.
    const auto heard = pulse.Recorded().size();
    ASSERT_TRUE(WaitFor([&] { return pulse.Recorded().size() >= heard + Rate; }, 10s));
    client.Send(cut.Command);
    client.ReadUntilLine("anc ", 10s);
    // Past the message's own end, and long enough for a new stream to be heard.
    const auto sent = pulse.Recorded().size();
    ASSERT_TRUE(WaitFor([&] { return pulse.Recorded().size() >= sent + 4 * Rate; }, 15s));

    const auto recorded = pulse.Recorded();
    const auto message = ToneLevels(recorded, Rate, 1300);
    const auto next = ToneLevels(recorded, Rate, 700);
    const auto before = ToneLevels(recorded, Rate, 400);
    const auto span = AboveHalfPeak(message);
    const double peak = span.Peak;
    const std::size_t first = span.First;
    // The first message only: after the next track another one follows.
    const std::size_t last = span.End;
    const std::size_t perSecond = 1000 / WindowMs;
    // About the second before the command; a busy machine may take a little more of it to
    // start the message than to cut it.
    ASSERT_GE(last - first, perSecond / 2) << "the message was not heard";
    // Cut short of its four seconds: a second or so, the output's latency, a cycle.
    EXPECT_LE(last - first, 5 * perSecond / 2);
    RecordProperty("message_heard_ms", std::to_string((last - first) * WindowMs));
    // Nothing of a track while the message sounds (a window where one gives way to the other
    // aside).
    std::size_t together = 0;
    for (std::size_t i = first; i < last; ++i)
        together += next[i] >= peak / 4 || before[i] >= peak / 4 ? 1 : 0;
    EXPECT_LE(together, 1u);
    // What follows: the next track within three seconds, or silence to the end.
    const auto loudest = [&](const std::vector<double>& levels, std::size_t from, std::size_t to) {
        double most = 0;
        for (std::size_t i = from; i < std::min(to, levels.size()); ++i)
            most = std::max(most, levels[i]);
        return most;
    };
    if (cut.NextHeard) {
        EXPECT_GE(loudest(next, last, last + 3 * perSecond), peak / 2)
            << "the next track was not heard after the message";
    } else {
        for (const auto* levels : {&message, &next, &before})
            EXPECT_LT(loudest(*levels, last + 1, levels->size()), peak / 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, NullSinkMessageCuts,
                         ::testing::Values(MessageCut{"Next", "trn", true},
                                           MessageCut{"Stop", "trs sto", false},
                                           MessageCut{"Pause", "trs pau", false}),
                         [](const auto& info) { return std::string(info.param.Name); });
