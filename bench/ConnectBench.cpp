// On-connect sequence against the size of the music directory: from connect() to the last
// line of the sequence ("trs"; the schedule is empty).
#include "BenchSupport.h"

#include <fstream>
#include <map>
#include <unistd.h>

namespace {

using namespace Bench;
namespace fs = std::filesystem;

// A music directory of `count` folders plus the folder that plays, kept between runs.
fs::path MusicDirectory(int count) {
    const auto path = DataDirectory() / ("music-" + std::to_string(count));
    const auto done = path / ".complete"; // hidden: not listed by the service
    if (fs::exists(done))
        return path;
    fs::create_directories(path / "0000 Play");
    const auto track = Mp3Track(120, 440);
    std::error_code error;
    fs::create_hard_link(track, path / "0000 Play" / track.filename(), error);
    for (int i = 1; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Folder %06d Evening Mix", i);
        fs::create_directory(path / name);
    }
    std::ofstream(done) << "";
    return path;
}

// One service per directory size, kept over the repetitions.
struct Running {
    std::unique_ptr<AppDir> Dir;
    std::unique_ptr<Child> Server;
};

void BM_OnConnect(benchmark::State& state) {
    static std::map<int, Running> services;
    const int folders = static_cast<int>(state.range(0));
    auto& service = services[folders];
    if (!service.Server) {
        services.clear(); // one service at a time
        auto& fresh = services[folders];
        fresh.Dir = std::make_unique<AppDir>(MusicDirectory(folders), "0000 Play");
        fresh.Server = StartServer(*fresh.Dir);
        WaitRunning(*fresh.Dir);
    }
    auto& current = services[folders];
    for (auto _ : state) {
        const auto start = Clock::now();
        const int s = Connect(current.Dir->Port());
        if (s < 0) {
            state.SkipWithError("refused");
            return;
        }
        const auto lines = ReadUntilLine(s, "trs ");
        const auto end = Clock::now();
        ::close(s);
        state.SetIterationTime(Ms(start, end) / 1000.0);
        state.counters["sequence_ms"] = Ms(start, end);
        state.counters["us_per_folder"] = Ms(start, end) * 1000.0 / folders;
        state.counters["lines"] = static_cast<double>(lines);
    }
}

} // namespace

BENCHMARK(BM_OnConnect)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Apply([](auto* b) {
    Measured(b, 9);
});
BENCHMARK_MAIN();
