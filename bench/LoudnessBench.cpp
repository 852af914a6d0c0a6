// Loudness levelling: what measuring costs per hour of music, and what levelling adds to the
// playing service once its tracks are measured (two services, with and without the setting,
// playing the same files over the same window).
#include "BenchSupport.h"
#include "LoudnessMeter.h"

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Bench;

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of decoding the track alone, as the meter's pipeline decodes it.
double DecodeOnly(const std::filesystem::path& track) {
    Child child({"gst-launch-1.0", "-q", "uridecodebin", "uri=file://" + track.string(), "!",
                 "audioconvert", "!", "audio/x-raw,format=F32LE", "!", "fakesink", "sync=false"});
    double cpu = 0;
    if (child.Wait(&cpu) != 0)
        throw std::runtime_error("gst-launch-1.0 could not decode " + track.string());
    return cpu;
}

// Measuring a 5-minute MP3, as the service's background thread does (decoding, EBU R128
// integrated loudness and true peak), in CPU seconds per hour of audio.
void BM_LoudnessAnalysis(benchmark::State& state) {
    const int seconds = 300;
    const auto track = Mp3Track(seconds, 550);
    const double hours = seconds / 3600.0;
    for (auto _ : state) {
        const std::atomic<bool> cancel{false};
        const double cpu0 = ProcessCpuSeconds();
        const auto start = Clock::now();
        const auto measured = Platform::MeasureLoudness(track.string(), cancel);
        const double wall = Ms(start, Clock::now()) / 1000.0;
        const double cpu = ProcessCpuSeconds() - cpu0;
        if (!measured) {
            state.SkipWithError("not measured");
            return;
        }
        const double decode = DecodeOnly(track);
        state.SetIterationTime(cpu / hours);
        state.counters["cpu_s_per_hour"] = cpu / hours;
        state.counters["wall_s_per_hour"] = wall / hours;
        state.counters["decode_only_cpu_s_per_hour"] = decode / hours;
        state.counters["lufs"] = measured->Integrated;
    }
}

int WindowSeconds() {
    return Quick() ? 10 : 60;
}

bool WaitMeasured(const AppDir& dir, int tracks) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        const std::string log = dir.Log();
        std::size_t count = 0;
        for (auto at = log.find("громкость измерена"); at != std::string::npos;
             at = log.find("громкость измерена", at + 1))
            ++count;
        if (count >= static_cast<std::size_t>(tracks))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The playing service's CPU with levelling on (tracks measured) and off, same files, same
// window.
void BM_LevellingPlayingCpu(benchmark::State& state) {
    const int window = WindowSeconds();
    const auto first = Mp3Track(window + 20, 440);
    const auto second = Mp3Track(window + 20, 660);
    for (auto _ : state) {
        AppDir off(std::vector{first, second});
        AppDir on(std::vector{first, second}, "Bench", SilentOutput, "loudness=-16\r\n");
        auto offServer = StartServer(off);
        auto onServer = StartServer(on);
        WaitRunning(off);
        WaitRunning(on);
        if (!WaitMeasured(on, 2)) {
            state.SkipWithError("the tracks were not measured");
            return;
        }
        // The first track opened before it was measured; the next one opens with its gain.
        const int socket = Connect(on.Port());
        const int offSocket = Connect(off.Port());
        for (const int client : {socket, offSocket}) {
            ReadUntilLine(client, "trs "); // the end of what a new client is told
            SendAll(client, "trn \r\n");
            ReadUntilLine(client, "tra ");
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double off0 = ThreadCpuSeconds(offServer->Pid());
        const double on0 = ThreadCpuSeconds(onServer->Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(window));
        const double off1cpu = ThreadCpuSeconds(offServer->Pid());
        const double on1cpu = ThreadCpuSeconds(onServer->Pid());
        const auto off1 = ReadProcess(offServer->Pid());
        const auto on1 = ReadProcess(onServer->Pid());
        const double seconds = Ms(start, Clock::now()) / 1000.0;
        ::close(socket);
        ::close(offSocket);
        const double offCpu = (off1cpu - off0) * 1000.0 / seconds;
        const double onCpu = (on1cpu - on0) * 1000.0 / seconds;
        state.SetIterationTime(onCpu / 1000.0);
        state.counters["off_cpu_ms_per_s"] = offCpu;
        state.counters["on_cpu_ms_per_s"] = onCpu;
        state.counters["on_over_off"] = offCpu > 0 ? onCpu / offCpu : 0;
        state.counters["on_threads"] = on1.Threads;
        state.counters["off_threads"] = off1.Threads;
        state.counters["on_anon_mib"] = on1.RssAnonKiB / 1024.0;
        state.counters["off_anon_mib"] = off1.RssAnonKiB / 1024.0;
        onServer->Stop();
        offServer->Stop();
    }
}

} // namespace

BENCHMARK(BM_LoudnessAnalysis)->Apply([](auto* b) { Measured(b, 5); });
BENCHMARK(BM_LevellingPlayingCpu)->Apply([](auto* b) { Measured(b, 3); });
BENCHMARK_MAIN();
