// A stream folder on a real Icecast server, played into a null sink whose recording tells the
// stream's tone from the fallback tracks' tones: the stream breaks in each way it can, the
// fallback folder takes over within the limits, and the stream comes back at a track end.
#include "CtlFixture.h"
#include "Icecast.h"
#include "LineClient.h"
#include "PulseServer.h"
#include "ServiceFixture.h"
#include "ToneRuns.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

using namespace TestSupport;

namespace {

constexpr int Rate = PulseServer::RecordingRate;
constexpr int StreamHz = 1000;
constexpr int FallbackHz[] = {500, 700};
constexpr int TrackMs = 4000;
// Limits set for the test: no data for 2 s, silence for 3 s.
constexpr int TimeoutMs = 2000;
constexpr int SilenceMs = 3000;
// What opening the next source and the sound server's start add to a limit.
constexpr int SlackMs = 2000;

// How the folder names the stream.
enum class Named { Plainly, WithPassword, ByPlaylist };

struct Break {
    const char* Name;
    int LimitMs;
    Named Url;
    IcecastServer::Burst Burst;
    std::function<void(IcecastServer&, std::unique_ptr<ToneSource>&)> Apply;
    std::function<void(IcecastServer&, std::unique_ptr<ToneSource>&)> Mend;
    ToneSource::Format Format = ToneSource::Format::Vorbis;
};

const Break AllBreaks[] = {
    {"Stall", TimeoutMs, Named::WithPassword, IcecastServer::Burst::None,
     [](auto&, auto& source) { source->Hold(); }, [](auto&, auto& source) { source->Resume(); }},
    {"Silence", SilenceMs, Named::Plainly, IcecastServer::Burst::None,
     [](auto&, auto& source) { source->Mute(true); },
     [](auto&, auto& source) { source->Mute(false); }},
    // Icecast's default burst, which a shop's 128 kbit/s MP3 radio fills with its last 4 s: a
    // try just after the sound is back hears the silence of a moment ago again, a later one
    // does not.
    {"SilenceWithBurst", SilenceMs, Named::Plainly, IcecastServer::Burst::Default,
     [](auto&, auto& source) { source->Mute(true); },
     [](auto&, auto& source) { source->Mute(false); }, ToneSource::Format::Mp3},
    {"SourceGone", TimeoutMs, Named::ByPlaylist, IcecastServer::Burst::None,
     [](auto&, auto& source) { source.reset(); },
     [](auto& server, auto& source) {
         source = std::make_unique<ToneSource>(server, "/tone.ogg", StreamHz);
     }},
    {"ServerGone", TimeoutMs, Named::Plainly, IcecastServer::Burst::None,
     [](auto& server, auto& source) {
         server.Stop();
         source.reset();
     },
     [](auto& server, auto& source) {
         server.Start();
         source = std::make_unique<ToneSource>(server, "/tone.ogg", StreamHz);
     }},
};

void PrintTo(const Break& broken, std::ostream* out) {
    *out << broken.Name;
}

std::string Mount(ToneSource::Format format) {
    return format == ToneSource::Format::Mp3 ? "/tone.mp3" : "/tone.ogg";
}

// The line of stream.url: Icecast serves a one-entry M3U playlist beside each mount, and lets
// anyone listen whatever user and password the URL holds.
std::string UrlLine(const IcecastServer& icecast, const Break& broken) {
    const std::string url = icecast.Url(Mount(broken.Format));
    switch (broken.Url) {
    case Named::WithPassword:
        return "http://shop:secret@" + url.substr(std::string("http://").size());
    case Named::ByPlaylist:
        return url + ".m3u";
    case Named::Plainly:
        break;
    }
    return url;
}

class StreamBreak : public ::testing::TestWithParam<Break> {};

std::vector<ToneRun> Heard(const PulseServer& pulse) {
    return HeardTones(FindToneRuns(pulse.Recorded(), Rate),
                      {StreamHz, FallbackHz[0], FallbackHz[1]});
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string LogOf(const ServiceFixture& service) {
    std::string text;
    for (const auto& line : service.LogMessages())
        text += line + "\n";
    return text;
}

// The first run of `stream` (or, with false, of a fallback tone) that starts after `fromMs`
// and has lasted `lastMs`.
const ToneRun* RunAfter(const std::vector<ToneRun>& runs, bool stream, int fromMs, int lastMs) {
    for (const auto& run : runs)
        if ((run.Hz == StreamHz) == stream && run.StartMs >= fromMs && run.Length() >= lastMs)
            return &run;
    return nullptr;
}

} // namespace

TEST_P(StreamBreak, FallsBackWithinTheLimitAndComesBackAtATrackEnd) {
    const Break& broken = GetParam();
    PulseServer pulse;
    pulse.StartRecording();
    IcecastServer icecast(broken.Burst);
    auto source =
        std::make_unique<ToneSource>(icecast, Mount(broken.Format), StreamHz, broken.Format);
    icecast.WaitForMount(Mount(broken.Format));

    ServiceFixture service;
    service.Output = "pulsesink";
    service.WriteSettings("Radio", "fallback=Local\nstream_timeout=2\nstream_silence=3\n"
                                   "stream_retry=2\n");
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Radio");
    std::ofstream(service / "music/Radio/stream.url") << "# the shop's radio\n"
                                                      << UrlLine(icecast, broken) << "\n";
    MakeDirectory(service / "music/Local");
    WriteWav(service / "music/Local/1.wav", TrackMs, Rate, FallbackHz[0]);
    WriteWav(service / "music/Local/2.wav", TrackMs, Rate, FallbackHz[1]);
    ASSERT_TRUE(service.Start());
    // Clients hear of the stream's state; sonvexctl's status says it.
    LineClient client(service.Thread->ListeningPort());
    client.ReadUntilLine("stm live");
    const auto status = [&] {
        return CtlTest::RunCtl({"-p", std::to_string(service.Thread->ListeningPort()), "status"})
            .Out;
    };

    const std::string logged = broken.Url == Named::WithPassword ? "поток http://***@127.0.0.1:"
                                                                 : "поток http://127.0.0.1:";
    const auto falls = [&] {
        return service.CountLogStarting(logged + std::to_string(icecast.Port()));
    };

    // On a loaded machine the first connection can outlast the test's short limits: the stream
    // then falls back at once and comes back a retry later, and the break is made after that.
    ASSERT_TRUE(WaitFor([&] { return RunAfter(Heard(pulse), true, 0, 2000) != nullptr; }, 60s))
        << Describe(Heard(pulse));
    const int breakMs = static_cast<int>(pulse.Recorded().size() * 1000 / Rate);
    const auto fallsBefore = falls();
    broken.Apply(icecast, source);
    ASSERT_TRUE(
        WaitFor([&] { return RunAfter(Heard(pulse), false, breakMs, 500) != nullptr; }, 20s))
        << Describe(Heard(pulse));
    client.ReadUntilLine("stm fallback", 1s);
    EXPECT_NE(status().find("\nstream: fallback\n"), std::string::npos) << status();
    broken.Mend(icecast, source);
    ToneRun back;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto runs = Heard(pulse);
            const auto* fallback = RunAfter(runs, false, breakMs, 500);
            const auto* stream = fallback ? RunAfter(runs, true, fallback->StartMs, 1000) : nullptr;
            if (stream != nullptr)
                back = *stream;
            return stream != nullptr;
        },
        40s))
        << Describe(Heard(pulse)) << LogOf(service);

    client.ReadUntilLine("stm live", 1s);
    EXPECT_NE(status().find("\nstream: live\n"), std::string::npos) << status();

    const auto runs = Heard(pulse);
    const auto* first = RunAfter(runs, false, breakMs, 500);
    ASSERT_NE(first, nullptr);
    // The fallback came in time: the silence between the stream's last sound and the first
    // fallback track is the limit, and what opening the track adds.
    const auto last = std::find_if(runs.rbegin(), runs.rend(), [&](const ToneRun& run) {
        return run.Hz == StreamHz && run.EndMs <= first->StartMs;
    });
    ASSERT_NE(last, runs.rend()) << Describe(runs);
    EXPECT_LE(first->StartMs - last->EndMs, broken.LimitMs + SlackMs) << Describe(runs);
    // Every fallback track was heard whole: the stream came back at a track's end.
    for (const auto& run : runs) {
        if (run.Hz != StreamHz && run.StartMs >= first->StartMs && run.EndMs <= back.StartMs) {
            EXPECT_GE(run.Length(), TrackMs - 150) << Describe(runs);
        }
    }
    // No silence longer than the limit allows, from the stream's first sound to its return.
    const auto silences = Silences(pulse.Recorded(), Rate, 0, back.EndMs);
    const double longest =
        silences.empty() ? 0.0 : *std::max_element(silences.begin(), silences.end());
    EXPECT_LE(longest, broken.LimitMs + SlackMs) << Describe(runs);
    // The stream's stretch is in the play history.
    std::string history;
    for (const auto& day : std::filesystem::directory_iterator(service / "history"))
        history += ReadText(day.path());
    EXPECT_NE(history.find(",Radio,stream.url,"), std::string::npos) << history;

    // The break logged once, without the password.
    EXPECT_EQ(falls(), fallsBefore + 1) << LogOf(service);
    for (const auto& line : service.LogMessages())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Each, StreamBreak, ::testing::ValuesIn(AllBreaks),
                         [](const auto& info) { return std::string(info.param.Name); });
