// What it costs to see music that changes under the service: the folder listed afresh at a
// track start (names only, and with every file checked for still arriving), against an inotify
// watch on the folder (setting it up, and reading one event of a file written into it).
#include "ArrivingFile.h"
#include "BenchSupport.h"
#include "DirectoryList.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A folder of `count` small files, made once per size.
std::string Folder(int count) {
    const auto folder = Bench::DataDirectory() / ("list-" + std::to_string(count));
    if (!std::filesystem::exists(folder / "done")) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < count; ++i)
            std::ofstream(folder / ("Track " + std::to_string(i) + ".mp3")) << "x";
        std::ofstream(folder / "done") << "";
    }
    return folder.string();
}

void ListNames(benchmark::State& state) {
    const auto folder = Folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Platform::ListDirectory(folder));
}

void ListComplete(benchmark::State& state) {
    const auto folder = Folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Platform::ListComplete(folder, std::chrono::system_clock::now()));
}

void WatchSetUp(benchmark::State& state) {
    const auto folder = Folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watcher < 0 || ::inotify_add_watch(watcher, folder.c_str(),
                                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                   IN_CLOSE_WRITE) < 0)
            throw std::runtime_error("inotify");
        ::close(watcher);
    }
}

// One file written into a watched folder and its event read: the write itself is in the
// figure, so it is set beside the same write without a watch.
void WriteFile(benchmark::State& state) {
    const auto folder = Folder(static_cast<int>(state.range(0)));
    const bool watched = state.range(1) != 0;
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watched)
        ::inotify_add_watch(watcher, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_DELETE);
    const auto path = folder + "/.written";
    std::array<char, 4096> events{};
    for (auto _ : state) {
        std::ofstream(path) << "x";
        std::filesystem::remove(path);
        if (watched)
            while (::read(watcher, events.data(), events.size()) > 0) {
            }
    }
    ::close(watcher);
}

} // namespace

BENCHMARK(ListNames)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListComplete)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WatchSetUp)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteFile)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
