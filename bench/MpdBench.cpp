// The service beside MPD, the Music Player Daemon, in the same run on the same files: the
// round trip of a lone command, and the silence between two tracks at the output.
#include "BenchSupport.h"
#include "MpdSupport.h"
#include "PulseSupport.h"
#include "ToneRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

using namespace Bench;
namespace fs = std::filesystem;

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name + "_median_ms"] = Median(values);
    state.counters[name + "_worst_ms"] = Worst(values);
}

// Reads lines until one equals `wanted`; the moment it came. Throws on time-out.
Clock::time_point WaitForLine(LineReader& reader, std::string_view wanted,
                              Clock::time_point deadline) {
    for (;;) {
        auto line = reader.Next(deadline);
        if (!line)
            throw std::runtime_error("no \"" + std::string(wanted) + "\" in time");
        if (line->first == wanted)
            return line->second;
    }
}

// Commands one at a time, the service's "vol N" beside MPD's "setvol N" and "status". The
// next command goes 400 ms after the last answer and a random part of 300 ms more, so the
// service's 300 ms pacing is respected and its commands land at every phase of its cycle.
void BM_CommandBesideMpd(benchmark::State& state) {
    const int count = Quick() ? 10 : 50;
    const auto track = Mp3Track(120, 440);
    for (auto _ : state) {
        AppDir dir(std::vector{track});
        auto server = StartServer(dir);
        Mpd mpd({track}, MpdNullOutput);
        mpd.PlayAll(46);
        if (!WaitRunning(dir)) {
            state.SkipWithError("the service does not play");
            return;
        }
        const int socket = Connect(dir.Port());
        LineReader service(socket);
        // A new client is sent the whole state first; "trs" ends it.
        for (;;) {
            auto line = service.Next(Clock::now() + std::chrono::seconds(10));
            if (!line) {
                state.SkipWithError("no state from the service");
                ::close(socket);
                return;
            }
            if (line->first.starts_with("trs "))
                break;
        }
        // MPD tells of a change only to a client that waits for one with "idle": the watcher
        // is such a client, the counterpart of every other client of the service.
        MpdClient control(mpd.Port());
        MpdClient watcher(mpd.Port());
        watcher.Send("idle mixer");
        std::mt19937 random(12);
        std::uniform_int_distribution<int> spread(0, 299);
        std::vector<double> echo, setvol, idle, status;
        int early = 0;
        auto next = Clock::now() + std::chrono::milliseconds(400);
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(next);
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            // Each value differs from the one before, so every command changes the volume.
            const auto vol = "vol " + std::to_string(30001 + i % 2);
            const auto sent = Clock::now();
            SendAll(socket, vol + "\r\n");
            const auto echoed = WaitForLine(service, vol, deadline);
            echo.push_back(Ms(sent, echoed));

            const auto mpdSent = Clock::now();
            control.Send("setvol " + std::to_string(45 + i % 2));
            std::optional<Clock::time_point> ok, changed;
            bool idleDone = false;
            while (!ok || !idleDone) {
                pollfd wanted[2] = {{control.Reader().Fd(), POLLIN, 0},
                                    {watcher.Reader().Fd(), POLLIN, 0}};
                if (Clock::now() > deadline)
                    throw std::runtime_error("no answer from MPD to setvol");
                ::poll(wanted, 2, 50);
                control.Reader().Fill();
                watcher.Reader().Fill();
                while (control.Reader().Ready()) {
                    auto line = control.Reader().Next(deadline);
                    if (line->first == "OK")
                        ok = line->second;
                    else if (line->first.starts_with("ACK"))
                        throw std::runtime_error("MPD: " + line->first);
                }
                while (watcher.Reader().Ready()) {
                    auto line = watcher.Reader().Next(deadline);
                    if (line->first == "changed: mixer")
                        changed = line->second;
                    else if (line->first == "OK")
                        idleDone = true;
                }
            }
            setvol.push_back(Ms(mpdSent, *ok));
            // A change told before the command was sent belongs to something else.
            if (changed && *changed >= mpdSent)
                idle.push_back(Ms(mpdSent, *changed));
            else
                ++early;
            watcher.Send("idle mixer");

            const auto statusSent = Clock::now();
            control.Command("status");
            status.push_back(Ms(statusSent, Clock::now()));
            next = Clock::now() + std::chrono::milliseconds(400 + spread(random));
        }
        ::close(socket);
        state.SetIterationTime(Median(echo) / 1000.0);
        Report(state, "svc_vol_echo", echo);
        Report(state, "mpd_setvol_ok", setvol);
        Report(state, "mpd_setvol_idle", idle);
        Report(state, "mpd_status", status);
        const double mpdMedian = Median(setvol);
        state.counters["svc_over_mpd_median"] = mpdMedian > 0 ? Median(echo) / mpdMedian : 0;
        state.counters["commands"] = count;
        state.counters["mpd_early_idle"] = early;
        state.counters["mpd_as_root"] = mpd.AsRoot() ? 1 : 0;
    }
}

constexpr int ToneRate = 44100;
constexpr int ToneMs = 3000;
const std::vector<int> Tones{400, 700, 1000, 1300};

// A 16-bit stereo WAV of a steady tone, written once in the data directory.
fs::path ToneWav(int index, int hz) {
    const auto directory = DataDirectory() / "gap-tracks";
    fs::create_directories(directory);
    const auto path = directory / (std::to_string(index + 1) + "-" + std::to_string(hz) + "Hz-" +
                                   std::to_string(ToneMs) + "ms.wav");
    if (fs::exists(path))
        return path;
    const std::uint32_t frames = ToneRate * ToneMs / 1000;
    const std::uint32_t bytes = frames * 4;
    std::string data;
    const auto put = [&data](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            data.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    data += "RIFF";
    put(36 + bytes, 4);
    data += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(2, 2);
    put(ToneRate, 4);
    put(ToneRate * 4, 4);
    put(4, 2);
    put(16, 2);
    data += "data";
    put(bytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(
            std::lround(16000.0 * std::sin(2 * std::numbers::pi * hz * i / ToneRate)));
        put(static_cast<std::uint16_t>(sample), 2);
        put(static_cast<std::uint16_t>(sample), 2);
    }
    WriteFile(path.string() + ".part", data);
    fs::rename(path.string() + ".part", path);
    Settled(path);
    return path;
}

// The same tone as an MP3 by LAME, whose header (the "LAME tag") records the encoder's delay at
// the start and its padding at the end, so a player that reads it can drop both.
fs::path ToneMp3(int index, int hz) {
    const auto wav = ToneWav(index, hz);
    auto path = wav;
    path.replace_extension(".mp3");
    if (fs::exists(path))
        return path;
    Child lame({"lame", "--quiet", wav.string(), path.string() + ".part"});
    if (lame.Wait() != 0)
        throw std::runtime_error("lame could not encode " + wav.string());
    fs::rename(path.string() + ".part", path);
    return path;
}

struct Gaps {
    std::vector<double> Silences;
    int OutOfOrder = 0;
    std::string Heard;
};

// The silences between consecutive tones of a recording, the first `count` of them.
Gaps Measure(const std::vector<std::int16_t>& samples, std::size_t count) {
    const auto heard = FindTones(samples, PulseServer::RecordingRate, Tones);
    Gaps gaps;
    gaps.Heard = Describe(heard);
    for (std::size_t i = 0; i + 1 < heard.size() && gaps.Silences.size() < count; ++i) {
        const auto at = std::find(Tones.begin(), Tones.end(), heard[i].Hz) - Tones.begin();
        if (heard[i + 1].Hz != Tones[(at + 1) % Tones.size()])
            ++gaps.OutOfOrder;
        gaps.Silences.push_back(
            SilenceBetween(samples, PulseServer::RecordingRate, heard[i], heard[i + 1]));
    }
    return gaps;
}

// Whether the recording holds `count` tones and the last has sounded 200 ms.
bool Holds(const std::vector<std::int16_t>& samples, std::size_t count) {
    const auto heard = FindTones(samples, PulseServer::RecordingRate, Tones);
    return heard.size() >= count && heard[count - 1].Length() >= 200;
}

// A folder of tone tracks played by the service with its default settings (pulsesink), by the
// service with gapless=0 (a stream of its own for every track) and by MPD (its pulse output),
// each into a null sink of its own on one PulseAudio server, every monitor recorded as an
// outside meter records it.
void BM_TrackGapBesideMpd(benchmark::State& state, bool mp3) {
    const std::size_t count = Quick() ? 4 : 8;
    std::vector<fs::path> tracks;
    for (std::size_t i = 0; i < Tones.size(); ++i)
        tracks.push_back(mp3 ? ToneMp3(static_cast<int>(i), Tones[i])
                             : ToneWav(static_cast<int>(i), Tones[i]));
    const std::vector<std::string> sinks{"svc", "separate", "mpd"};
    for (auto _ : state) {
        PulseServer pulse(sinks);
        for (const auto& sink : sinks)
            pulse.StartRecording(sink);
        AppDir dir(tracks, "Bench", "pulsesink device=svc");
        auto server = StartServer(dir);
        AppDir separateDir(tracks, "Bench", "pulsesink device=separate", "gapless=0\r\n");
        auto separateServer = StartServer(separateDir);
        Mpd mpd(tracks,
                "type \"pulse\"\nname \"meter\"\nserver \"" + pulse.Address() + "\"\nsink \"mpd\"");
        mpd.PlayAll(100);
        const auto deadline =
            Clock::now() + std::chrono::milliseconds((ToneMs + 2000) * (count + 1) + 10000);
        while (!std::all_of(sinks.begin(), sinks.end(), [&](const std::string& sink) {
            return Holds(pulse.Recorded(sink), count + 1);
        })) {
            if (Clock::now() > deadline) {
                state.SkipWithError("not all tracks were heard in time");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const auto& sink : sinks) {
            const auto gaps = Measure(pulse.Recorded(sink), count);
            if (sink == "svc")
                state.SetIterationTime(Median(gaps.Silences) / 1000.0);
            Report(state, sink + "_gap", gaps.Silences);
            state.counters[sink + "_out_of_order"] = gaps.OutOfOrder;
            // What was heard, for the output file, when a track was missed or repeated.
            if (gaps.OutOfOrder > 0)
                std::fprintf(stderr, "%s, out of order:\n%s", sink.c_str(), gaps.Heard.c_str());
        }
        state.counters["gaps"] = static_cast<double>(count);
        state.counters["mpd_as_root"] = mpd.AsRoot() ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_CommandBesideMpd)->Apply([](auto* b) { Measured(b, 3); });
BENCHMARK_CAPTURE(BM_TrackGapBesideMpd, wav, false)->Apply([](auto* b) { Measured(b, 3); });
BENCHMARK_CAPTURE(BM_TrackGapBesideMpd, mp3, true)->Apply([](auto* b) { Measured(b, 3); });
BENCHMARK_MAIN();
