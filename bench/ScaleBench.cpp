// Connection scale: idle clients held, resident memory per idle connection, and whether every
// one of them still receives a broadcast.
#include "BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

using namespace Bench;

void BM_IdleClients(benchmark::State& state) {
    const auto wanted = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        AppDir dir(std::vector{Mp3Track(120, 440)});
        // The service keeps the descriptor limit it was started with; only this process
        // raises its own, for its end of the connections.
        auto server = StartServer(dir);
        const long ownLimit = RaiseOpenFileLimit();
        WaitRunning(dir);
        // Let the first track settle before the baseline.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto before = ReadProcess(server->Pid());
        ClientSet clients;
        const auto start = Clock::now();
        const auto held = clients.Open(dir.Port(), wanted);
        const auto connected = Clock::now();
        clients.Drain(std::chrono::milliseconds(500));
        const auto after = ReadProcess(server->Pid());

        SendAll(clients.Socket(0), "shu 1\r\n");
        const auto seen = clients.WaitForLine("shu 1", std::chrono::seconds(30));
        const auto received = std::count_if(seen.begin(), seen.end(), [](auto& at) { return at; });

        state.SetIterationTime(Ms(start, connected) / 1000.0);
        state.counters["held"] = static_cast<double>(held);
        state.counters["received_broadcast"] = static_cast<double>(received);
        state.counters["connect_all_ms"] = Ms(start, connected);
        state.counters["rss_kib_per_conn"] = (after.RssKiB - before.RssKiB) / held;
        state.counters["anon_kib_per_conn"] = (after.RssAnonKiB - before.RssAnonKiB) / held;
        state.counters["rss_mib"] = after.RssKiB / 1024.0;
        state.counters["threads"] = after.Threads;
        state.counters["service_nofile"] = static_cast<double>(OpenFileLimit(server->Pid()));
        state.counters["bench_nofile"] = static_cast<double>(ownLimit);
        server->Stop();
    }
}

} // namespace

// 5000 clients take about four minutes to connect on two cores: every connect broadcasts three
// lines to everyone already there, so the cost grows with the square. Only on request.
BENCHMARK(BM_IdleClients)->Apply([](auto* b) {
    b->Arg(1000);
    if (std::getenv("SONVEX_BENCH_LARGE") != nullptr)
        b->Arg(5000);
    Measured(b, 1);
});
BENCHMARK_MAIN();
