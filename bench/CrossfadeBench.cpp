// Crossfade: what crossing tracks adds to the playing service (two services, with crossfade off
// and on, playing the same folder of short MP3 tracks over the same window, so that with it on
// two streams decode through a large share of the time).
#include "BenchSupport.h"

#include <thread>
#include <unistd.h>

namespace {

using namespace Bench;

constexpr int TrackSeconds = 8;
constexpr const char* Crossfade = "3";

int WindowSeconds() {
    return Quick() ? 16 : 64;
}

void BM_CrossfadePlayingCpu(benchmark::State& state) {
    const int window = WindowSeconds();
    std::vector<std::filesystem::path> tracks;
    for (int i = 0; i < 4; ++i)
        tracks.push_back(Mp3Track(TrackSeconds, 440 + 110 * i));
    for (auto _ : state) {
        AppDir off(tracks);
        AppDir on(tracks, "Bench", SilentOutput, std::string("crossfade=") + Crossfade + "\r\n");
        auto offServer = StartServer(off);
        auto onServer = StartServer(on);
        WaitRunning(off);
        WaitRunning(on);
        // Past the start-ups: the window holds steady playing and its track changes only.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double off0 = ThreadCpuSeconds(offServer->Pid());
        const double on0 = ThreadCpuSeconds(onServer->Pid());
        double offPeakMiB = 0;
        double onPeakMiB = 0;
        int onPeakThreads = 0;
        const auto start = Clock::now();
        // Sampled through the window: a crossing's second stream lives for seconds only.
        while (Ms(start, Clock::now()) < window * 1000.0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const auto offNow = ReadProcess(offServer->Pid());
            const auto onNow = ReadProcess(onServer->Pid());
            offPeakMiB = std::max(offPeakMiB, offNow.RssAnonKiB / 1024.0);
            onPeakMiB = std::max(onPeakMiB, onNow.RssAnonKiB / 1024.0);
            onPeakThreads = std::max(onPeakThreads, onNow.Threads);
        }
        const double off1 = ThreadCpuSeconds(offServer->Pid());
        const double on1 = ThreadCpuSeconds(onServer->Pid());
        const double seconds = Ms(start, Clock::now()) / 1000.0;
        const double offCpu = (off1 - off0) * 1000.0 / seconds;
        const double onCpu = (on1 - on0) * 1000.0 / seconds;
        if (!offServer->Alive() || !onServer->Alive()) {
            state.SkipWithError("a service ended early");
            return;
        }
        state.SetIterationTime(onCpu / 1000.0);
        state.counters["off_cpu_ms_per_s"] = offCpu;
        state.counters["on_cpu_ms_per_s"] = onCpu;
        state.counters["on_over_off"] = offCpu > 0 ? onCpu / offCpu : 0;
        state.counters["off_peak_anon_mib"] = offPeakMiB;
        state.counters["on_peak_anon_mib"] = onPeakMiB;
        state.counters["on_peak_threads"] = onPeakThreads;
        onServer->Stop();
        offServer->Stop();
    }
}

} // namespace

BENCHMARK(BM_CrossfadePlayingCpu)->Apply([](auto* b) { Measured(b, 3); });
BENCHMARK_MAIN();
