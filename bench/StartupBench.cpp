// Start-up: from process start to the first log line, to the port accepting a connection and
// to "работаю..." in the log.
#include "BenchSupport.h"

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Bench;

off_t LogSize(const AppDir& dir) {
    struct stat info {};
    return ::stat((dir.Path() / "log.txt").c_str(), &info) == 0 ? info.st_size : 0;
}

void BM_StartUp(benchmark::State& state) {
    const auto track = Mp3Track(120, 440);
    for (auto _ : state) {
        AppDir dir(std::vector{track});
        const auto start = Clock::now();
        Child server({ServerProgram(), "--dir", dir.Path().string()});
        std::optional<Clock::time_point> logged, accepted, running;
        const auto deadline = start + std::chrono::seconds(20);
        while (!running && Clock::now() < deadline) {
            if (!accepted) {
                const int s = Connect(dir.Port());
                if (s >= 0) {
                    accepted = Clock::now();
                    ::close(s);
                }
            }
            if (!logged && LogSize(dir) > 0)
                logged = Clock::now();
            if (logged && dir.Log().find("работаю...") != std::string::npos)
                running = Clock::now();
            // Short sleeps: the service has the other core, the poll must not take this one.
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        if (!accepted || !running) {
            state.SkipWithError("the service did not start");
            return;
        }
        state.SetIterationTime(Ms(start, *accepted) / 1000.0);
        state.counters["first_log_ms"] = Ms(start, *logged);
        state.counters["accept_ms"] = Ms(start, *accepted);
        state.counters["running_ms"] = Ms(start, *running);
        server.Stop();
    }
}

} // namespace

BENCHMARK(BM_StartUp)->Apply([](auto* b) { Measured(b, 10); });
BENCHMARK_MAIN();
