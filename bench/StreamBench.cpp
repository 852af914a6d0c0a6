// Falling back from a dead stream: the service playing its fallback folder while the stream's
// URL (a port on 127.0.0.1 where nothing listens) is tried again in the background, beside the
// same service playing the same folder plainly, both sampled over the same window. Tried every
// 30 s (the default) and every 2 s, the worst a shop could set.
#include "BenchSupport.h"

#include <thread>

namespace {

using namespace Bench;

// The process's CPU time comes in clock ticks (10 ms), the only count that keeps the threads a
// try starts and ends; over 3 minutes a tick is under 2 % of what a service spends.
int WindowSeconds() {
    return Quick() ? 10 : 180;
}

// An application directory whose folder "Radio" holds only a stream.url to a dead port, with
// `tracks` in the fallback folder "Local".
std::unique_ptr<AppDir> DeadStream(const std::vector<std::filesystem::path>& tracks,
                                   int retrySeconds) {
    auto dir = std::make_unique<AppDir>(
        tracks, "Radio", SilentOutput,
        "fallback=Local\r\nstream_retry=" + std::to_string(retrySeconds) + "\r\n");
    const auto radio = dir->Path() / "music/Radio";
    for (const auto& entry : std::filesystem::directory_iterator(radio))
        std::filesystem::remove(entry.path());
    WriteFile(radio / "stream.url",
              "http://127.0.0.1:" + std::to_string(FreePort()) + "/live.ogg\n");
    Settled(radio / "stream.url");
    LinkTracks(tracks, dir->Path() / "music/Local");
    return dir;
}

void BM_DeadStreamFallback(benchmark::State& state) {
    const int window = WindowSeconds();
    const auto first = Mp3Track(window + 20, 440);
    const auto second = Mp3Track(window + 20, 660);
    for (auto _ : state) {
        AppDir plainDir(std::vector{first, second});
        const auto usualDir = DeadStream({first, second}, 30);
        const auto eagerDir = DeadStream({first, second}, 2);
        auto plain = StartServer(plainDir);
        auto usual = StartServer(*usualDir);
        auto eager = StartServer(*eagerDir);
        WaitRunning(plainDir);
        WaitRunning(*usualDir);
        WaitRunning(*eagerDir);
        // Past the start-ups and the first fall back: the window holds steady playing only.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        if (usualDir->Log().find("играю папку music/Local") == std::string::npos ||
            eagerDir->Log().find("играю папку music/Local") == std::string::npos) {
            state.SkipWithError("a service did not fall back");
            return;
        }
        const auto plain0 = ReadProcess(plain->Pid());
        const auto usual0 = ReadProcess(usual->Pid());
        const auto eager0 = ReadProcess(eager->Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(window));
        const auto plain1 = ReadProcess(plain->Pid());
        const auto usual1 = ReadProcess(usual->Pid());
        const auto eager1 = ReadProcess(eager->Pid());
        const double seconds = Ms(start, Clock::now()) / 1000.0;
        const auto perSecond = [&](const ProcessFigures& from, const ProcessFigures& to) {
            return (to.CpuSeconds - from.CpuSeconds) * 1000.0 / seconds;
        };
        const double plainCpu = perSecond(plain0, plain1);
        const double usualCpu = perSecond(usual0, usual1);
        const double eagerCpu = perSecond(eager0, eager1);
        state.SetIterationTime(usualCpu / 1000.0);
        state.counters["plain_cpu_ms_per_s"] = plainCpu;
        state.counters["fallback_cpu_ms_per_s"] = usualCpu;
        state.counters["fallback_over_plain_pct"] =
            plainCpu > 0 ? (usualCpu - plainCpu) * 100.0 / plainCpu : 0;
        state.counters["retry2s_cpu_ms_per_s"] = eagerCpu;
        state.counters["retry2s_over_plain_pct"] =
            plainCpu > 0 ? (eagerCpu - plainCpu) * 100.0 / plainCpu : 0;
        state.counters["plain_rss_mib"] = plain1.RssKiB / 1024.0;
        state.counters["fallback_rss_mib"] = usual1.RssKiB / 1024.0;
        state.counters["retry2s_rss_mib"] = eager1.RssKiB / 1024.0;
        eager->Stop();
        usual->Stop();
        plain->Stop();
    }
}

} // namespace

BENCHMARK(BM_DeadStreamFallback)->Apply([](auto* b) { Measured(b, 3); });

BENCHMARK_MAIN();
