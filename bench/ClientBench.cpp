// Client: 10 000 "fad" lines followed by an "fcu", already received, taken in by one pump tick
// of the real TForm1 (offscreen): the time of that tick, and of the tick with the repaint.
#include "ClientHarness.h"

#include <QApplication>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU time of this thread in milliseconds: the window's work alone, whatever else the machine
// runs meanwhile.
double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

QByteArray FolderName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "Folder %06d Evening Mix", i);
    return name;
}

// The window as it ships (`uniform` true: its lists know that all rows have the same height), or
// with that setting off, to show what it saves.
void FolderList(benchmark::State& state, bool uniform) {
    const int folders = static_cast<int>(state.range(0));
    const int selected = folders * 3 / 4;
    auto client = std::make_unique<TConnectedClient>();
    auto& form = client->Form1;
    // Showing the window connects, as the operator sees it at start.
    form.show();
    QApplication::processEvents();
    form.lbPlayLists->setUniformItemSizes(uniform);
    if (!form.sbConnect->isChecked() || !client->Server.WaitForClient()) {
        state.SkipWithError("the client did not connect");
        return;
    }
    QByteArray list;
    for (int i = 0; i < folders; ++i)
        list += "fad " + FolderName(i) + "\r\n";
    list += "fcu " + FolderName(selected) + "\r\n";
    for (auto _ : state) {
        // Empty the list first, in a tick of its own.
        client->Server.SendRaw("fcl \r\n");
        client->WaitUnread(1);
        form.timerTCPTimer();
        QApplication::processEvents();

        client->Server.SendRaw(list);
        if (!client->WaitUnread(static_cast<std::size_t>(folders) + 1)) {
            state.SkipWithError("the lines did not arrive");
            return;
        }
        const double cpuStart = ThreadCpuMs();
        const auto start = Clock::now();
        form.timerTCPTimer();
        const auto ticked = Clock::now();
        form.repaint(); // paints now, as the window would show it
        QApplication::processEvents();
        const auto shown = Clock::now();
        const double cpu = ThreadCpuMs() - cpuStart;
        if (form.lbPlayLists->count() != folders || form.lbPlayLists->currentRow() != selected) {
            state.SkipWithError("the window does not show the list and its selection");
            return;
        }
        state.SetIterationTime(Ms(start, shown) / 1000.0);
        state.counters["tick_ms"] = Ms(start, ticked);
        state.counters["shown_ms"] = Ms(start, shown);
        state.counters["shown_cpu_ms"] = cpu;
    }
}

void BM_ClientFolderList(benchmark::State& state) {
    FolderList(state, true);
}

void BM_ClientFolderListVariableRows(benchmark::State& state) {
    FolderList(state, false);
}

void Measured(benchmark::internal::Benchmark* bench) {
    bench->Arg(10000)
        ->Iterations(1)
        ->Repetitions(std::getenv("SONVEX_BENCH_QUICK") ? 2 : 9)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max",
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_ClientFolderList)->Apply(Measured);
BENCHMARK(BM_ClientFolderListVariableRows)->Apply(Measured);

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
