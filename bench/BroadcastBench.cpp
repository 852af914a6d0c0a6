// Broadcast fan-out and command latency, timed from the moment the player thread carries out
// a "shu" command. That moment is taken from the file system: the command saves the shuffle
// switch at once, and the atomic write creates a temporary file beside settings.ini, which an
// inotify watch on the application directory reports.
#include "BenchSupport.h"

#include <algorithm>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Bench;

// Members are destroyed in reverse order, so the watch and the clients go first, then the service,
// and the directory it runs in last.
struct Fixture {
    std::unique_ptr<AppDir> Dir;
    std::unique_ptr<Child> Server;
    std::unique_ptr<ClientSet> Clients;
    std::unique_ptr<SaveWatch> Watch;
};

// A running service with `clients` connected and idle, kept over the repetitions.
Fixture& WithClients(std::size_t clients) {
    static std::map<std::size_t, Fixture> fixtures;
    if (auto found = fixtures.find(clients); found != fixtures.end())
        return found->second;
    // Only one fixture lives at a time: the old service and its clients are gone before the next
    // start, so they cannot disturb its timings.
    fixtures.clear();
    auto& fixture = fixtures[clients];
    // Must come before the service starts, since a child process inherits the limit and both sides
    // need a descriptor per connection.
    RaiseOpenFileLimit();
    fixture.Dir = std::make_unique<AppDir>(std::vector{Mp3Track(120, 440)});
    fixture.Server = StartServer(*fixture.Dir);
    WaitRunning(*fixture.Dir);
    fixture.Clients = std::make_unique<ClientSet>();
    if (const auto held = fixture.Clients->Open(fixture.Dir->Port(), clients); held != clients)
        throw std::runtime_error("the service took " + std::to_string(held) + " of " +
                                 std::to_string(clients) + " clients");
    // Made last, so files written during start-up and connecting are not reported as saves.
    fixture.Watch = std::make_unique<SaveWatch>(fixture.Dir->Path());
    return fixture;
}

// The next value to send, so every command really changes the switch.
std::string NextShuffle() {
    // Shared by all benchmarks here: the first call gives "shu 1", the next "shu 0", then "shu 1"
    // again.
    static int value = 0;
    value = 1 - value;
    return "shu " + std::to_string(value);
}

void BM_BroadcastFanOut(benchmark::State& state) {
    const auto clients = static_cast<std::size_t>(state.range(0));
    auto& fixture = WithClients(clients);
    for (auto _ : state) {
        // The same text returns every second command, so an old echo left unread could pass for
        // the new one. Clearing the watch likewise makes the first save below belong to this
        // command.
        fixture.Clients->Drain(std::chrono::milliseconds(50));
        fixture.Watch->Clear();
        const auto line = NextShuffle();
        SendAll(fixture.Clients->Socket(0), line + "\r\n");
        // The watch is handed in so that saves are picked up during the same wait as the echoes. A
        // client whose line did not come in time has an empty entry.
        const auto seen =
            fixture.Clients->WaitForLine(line, std::chrono::seconds(10), fixture.Watch.get());
        std::vector<Clock::time_point> arrived;
        for (const auto& at : seen)
            if (at)
                arrived.push_back(*at);
        const auto& saves = fixture.Watch->Saves();
        // Also guards what follows: the front save, its optional end time and the minimum and
        // maximum all need to exist.
        if (arrived.size() != clients || saves.empty() || !saves.front().Saved) {
            state.SkipWithError("not every client received the echo");
            return;
        }
        const auto take = saves.front().Created;
        const auto saved = *saves.front().Saved;
        const auto [first, last] = std::minmax_element(arrived.begin(), arrived.end());
        // Manual time is in seconds and runs from the finished save, not from the take. With the
        // take at 0 ms, the save done at 4 and the last echo at 9, it is 5 ms, while
        // take_to_last_ms is 9.
        state.SetIterationTime(Ms(saved, *last) / 1000.0);
        state.counters["saved_to_last_ms"] = Ms(saved, *last);
        state.counters["first_to_last_ms"] = Ms(*first, *last);
        state.counters["take_to_saved_ms"] = Ms(take, saved);
        state.counters["take_to_last_ms"] = Ms(take, *last);
    }
}

// Sends `count` "shu" commands at once from one client; the moments of their echoes, and of
// their saves in the watch.
void TimeCommands(Fixture& fixture, int count, Clock::time_point& sent,
                  std::vector<Clock::time_point>& echoes) {
    const int socket = fixture.Clients->Socket(0);
    fixture.Clients->Drain(std::chrono::milliseconds(50));
    fixture.Watch->Clear();
    std::string text;
    for (int i = 0; i < count; ++i)
        text += NextShuffle() + "\r\n";
    // Stamped after the text is built, so only sending and what follows count.
    sent = Clock::now();
    SendAll(socket, text);
    std::string tail;
    // Must stay a reference: the loop sees new saves through it as Read adds them.
    const auto& saves = fixture.Watch->Saves();
    // One command gets 2400 ms, a burst of 20 gets 10 s.
    const auto deadline = sent + std::chrono::milliseconds(400 * count + 2000);
    // The size tests come first, so back() is reached only when there is a save.
    while ((static_cast<int>(echoes.size()) < count || static_cast<int>(saves.size()) < count ||
            !saves.back().Saved) &&
           Clock::now() < deadline) {
        pollfd wanted[2] = {{socket, POLLIN, 0}, {fixture.Watch->Fd(), POLLIN, 0}};
        ::poll(wanted, 2, 50);
        // One stamp serves both descriptors, so a save and an echo found in the same wake-up count
        // as simultaneous.
        const auto now = Clock::now();
        if (wanted[1].revents & POLLIN)
            fixture.Watch->Read(now);
        if (wanted[0].revents & POLLIN) {
            char buffer[4096];
            const auto got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                tail.append(buffer, static_cast<std::size_t>(got));
            // A chunk may end inside a line: "shu 1\r\nsh" gives one echo and leaves "sh" for the
            // next read. Other lines are dropped.
            for (auto end = tail.find('\n'); end != std::string::npos; end = tail.find('\n')) {
                if (tail.starts_with("shu "))
                    echoes.push_back(now);
                tail.erase(0, end + 1);
            }
        }
    }
}

// The counts must match exactly, as callers pair save i with echo i by position. A run cut off by
// the deadline fails here too.
bool Complete(const std::vector<SaveWatch::Save>& saves,
              const std::vector<Clock::time_point>& echoes, std::size_t count) {
    if (saves.size() != count || echoes.size() != count)
        return false;
    return std::all_of(saves.begin(), saves.end(), [](auto& save) { return save.Saved; });
}

void BM_CommandSingle(benchmark::State& state) {
    auto& fixture = WithClients(1);
    for (auto _ : state) {
        Clock::time_point sent;
        // Fresh for each iteration, because TimeCommands only appends.
        std::vector<Clock::time_point> echoes;
        TimeCommands(fixture, 1, sent, echoes);
        const auto& saves = fixture.Watch->Saves();
        if (!Complete(saves, echoes, 1)) {
            state.SkipWithError("no echo");
            return;
        }
        // Counts from the take, leaving out the wait before it. If sent at 0 ms, taken at 30,
        // saved at 34 and echoed at 36, this is 6 ms and send_to_echo_ms is 36.
        state.SetIterationTime(Ms(saves[0].Created, echoes[0]) / 1000.0);
        state.counters["send_to_echo_ms"] = Ms(sent, echoes[0]);
        state.counters["take_to_echo_ms"] = Ms(saves[0].Created, echoes[0]);
        state.counters["take_to_saved_ms"] = Ms(saves[0].Created, *saves[0].Saved);
        state.counters["saved_to_echo_ms"] = Ms(*saves[0].Saved, echoes[0]);
    }
}

void BM_CommandBurst20(benchmark::State& state) {
    constexpr int Burst = 20;
    auto& fixture = WithClients(1);
    for (auto _ : state) {
        Clock::time_point sent;
        std::vector<Clock::time_point> echoes;
        TimeCommands(fixture, Burst, sent, echoes);
        const auto& saves = fixture.Watch->Saves();
        if (!Complete(saves, echoes, Burst)) {
            state.SkipWithError("not every command was echoed");
            return;
        }
        // Starting from 0 means an echo seen before its save ended counts as 0, not as a negative
        // time.
        double worst = 0, worstAfterSave = 0;
        for (int i = 0; i < Burst; ++i) {
            worst = std::max(worst, Ms(saves[i].Created, echoes[i]));
            worstAfterSave = std::max(worstAfterSave, Ms(*saves[i].Saved, echoes[i]));
        }
        // The slowest command of the burst is the result, not the mean.
        state.SetIterationTime(worst / 1000.0);
        state.counters["worst_take_to_echo_ms"] = worst;
        state.counters["worst_saved_to_echo_ms"] = worstAfterSave;
        state.counters["send_to_last_echo_ms"] = Ms(sent, echoes.back());
        // 20 saves have 19 gaps between them: first and last 1900 ms apart give a cycle of 100 ms.
        state.counters["cycle_ms"] = Ms(saves.front().Created, saves.back().Created) / (Burst - 1);
    }
}

} // namespace

// Both command benchmarks use one client and run back to back, so they share a fixture; each
// client count below builds its own.
BENCHMARK(BM_CommandSingle)->Apply([](auto* b) { Measured(b, 15); });
BENCHMARK(BM_CommandBurst20)->Apply([](auto* b) { Measured(b, 3); });
BENCHMARK(BM_BroadcastFanOut)->Arg(10)->Arg(50)->Arg(100)->Arg(1000)->Apply([](auto* b) {
    Measured(b, 15);
});
BENCHMARK_MAIN();
