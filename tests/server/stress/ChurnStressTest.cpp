#include "ServiceFixture.h"
#include "StressSupport.h"
#include "Version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

using namespace TestSupport;

namespace {

constexpr int ChurnClients = 200;
constexpr int Drivers = 4;
constexpr auto ChurnTime = 30s;
// Upper bound on the steps of all drivers together, so the loop ends even on a fast machine.
constexpr long MaxSteps = 400000;

// Thread and descriptor counts once they stay the same for half a second.
std::pair<int, int> StableCounts() {
    std::pair<int, int> last{-1, -1};
    for (int round = 0; round < 60; ++round) {
        const std::pair<int, int> now{ThreadCount(), FdCount()};
        if (now == last)
            return now;
        last = now;
        std::this_thread::sleep_for(500ms);
    }
    return last;
}

struct DriverFigures {
    long Steps = 0;
    long Connects = 0;
    long ConnectFailures = 0;
    long Disconnects = 0;
    long Commands = 0;
};

// One driver thread: its share of the churning clients, each of which connects, reads part of
// the on-connect sequence, leaves, comes back and sends valid commands. Every visit reads what
// has arrived, as a well-behaved client does.
DriverFigures Drive(std::uint16_t port, int clients, unsigned seed, std::atomic<int>& nextVolume,
                    std::chrono::steady_clock::time_point end, std::atomic<long>& steps) {
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<LineClient>> slots(static_cast<std::size_t>(clients));
    DriverFigures figures;
    const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    while (std::chrono::steady_clock::now() < end && steps.fetch_add(1) < MaxSteps) {
        ++figures.Steps;
        auto& client = slots[static_cast<std::size_t>(pick(clients))];
        if (!client) {
            try {
                client = std::make_unique<LineClient>(port);
                ++figures.Connects;
            } catch (const std::exception&) {
                ++figures.ConnectFailures;
                continue;
            }
            // Part of the on-connect sequence only: the rest stays unread for now or for good.
            for (int i = pick(10); i > 0; --i)
                if (!client->ReadLine(200ms))
                    break;
            continue;
        }
        while (client->ReadLine(0ms)) {
        }
        switch (pick(10)) {
        case 0:
        case 1:
            client.reset();
            ++figures.Disconnects;
            break;
        case 2:
            client->Send("vol " + std::to_string(nextVolume.fetch_add(1)));
            ++figures.Commands;
            break;
        case 3:
            client->Send(pick(2) ? "shu 1" : "shu 0");
            ++figures.Commands;
            break;
        case 4:
            client->Send(pick(2) ? "trn " : "trp ");
            ++figures.Commands;
            break;
        case 5:
            client->Send(pick(2) ? "sha 109001200Demo" : "shd 0");
            ++figures.Commands;
            break;
        case 6:
            client->Send(pick(2) ? "trs ply" : "fcu Demo");
            ++figures.Commands;
            break;
        case 7:
            client->Send("frf ");
            ++figures.Commands;
            break;
        default:
            break; // a quiet visit: the lines were read above
        }
        std::this_thread::sleep_for(1ms);
    }
    return figures;
}

// The last argument of a line with this name among `lines`, or `otherwise`.
std::string LastOf(const std::vector<std::string>& lines, const std::string& name,
                   const std::string& otherwise) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(name + " ", 0) == 0)
            return it->substr(4);
    return otherwise;
}

} // namespace

TEST(ChurnStress, TwoHundredChurningClientsLeaveEveryStayingClientComplete) {
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    // Long tracks, so no track ends while the test runs and every "tra" comes from a command.
    service.AddTracks("Demo", {"01 First.wav", "02 Second.wav", "03 Third.wav"}, 240000);
    ASSERT_TRUE(service.Start());
    {
        LineClient warmUp(service.Port);
        warmUp.ReadUntilLine("trs ply");
    }
    ASSERT_TRUE(WaitFor([&] { return service.Thread->Server->ContextCount() == 0; }, 20s));
    const auto [tasksBefore, fdsBefore] = StableCounts();
    const long rssBefore = ResidentKb();

    // Clients that stay for the whole run and read everything: each must see every broadcast.
    std::vector<std::unique_ptr<ReadingClient>> observers;
    for (int i = 0; i < 4; ++i) {
        observers.push_back(std::make_unique<ReadingClient>(service.Port));
        ASSERT_TRUE(observers.back()->WaitLine("trs ply"));
    }
    observers[0]->Send("vol 65001");
    std::vector<std::size_t> first;
    for (auto& observer : observers) {
        const auto at = observer->WaitLine("vol 65001");
        ASSERT_TRUE(at);
        first.push_back(*at);
    }

    std::atomic<int> nextVolume{100};
    std::atomic<long> steps{0};
    const auto end = std::chrono::steady_clock::now() + ChurnTime;
    std::vector<DriverFigures> results(Drivers);
    {
        std::vector<std::thread> drivers;
        for (int d = 0; d < Drivers; ++d)
            drivers.emplace_back([&, d] {
                results[static_cast<std::size_t>(d)] =
                    Drive(service.Port, ChurnClients / Drivers, 1000u + static_cast<unsigned>(d),
                          nextVolume, end, steps);
            });
        for (auto& driver : drivers)
            driver.join();
    }
    DriverFigures total;
    for (const auto& r : results) {
        total.Steps += r.Steps;
        total.Connects += r.Connects;
        total.ConnectFailures += r.ConnectFailures;
        total.Disconnects += r.Disconnects;
        total.Commands += r.Commands;
    }
    EXPECT_EQ(total.ConnectFailures, 0);
    EXPECT_GT(total.Connects, ChurnClients);

    // Every churning client has gone; what they queued is worked off before the marker.
    EXPECT_TRUE(
        WaitFor([&] { return service.Thread->Server->ContextCount() == observers.size(); }, 30s));
    const auto waitingAtEnd = service.Thread->Commands.Waiting();
    constexpr auto MostWaiting = CommandSlots::Count + CommandSlots::QueueTotal;
    EXPECT_LE(waitingAtEnd, MostWaiting);
    // The marker goes in once the backlog is worked off, one command a cycle.
    EXPECT_TRUE(WaitFor([&] { return service.Thread->Commands.Waiting() == 0; },
                        MostWaiting * CyclePace::Cycle + 60s));
    observers[0]->Send("vol 65002");
    std::vector<std::size_t> last;
    for (auto& observer : observers) {
        const auto at = observer->WaitLine("vol 65002", 0, 60s);
        ASSERT_TRUE(at) << "an observer missed the closing marker; closed: " << observer->Closed()
                        << ", waiting: " << service.Thread->Commands.Waiting();
        last.push_back(*at);
    }
    EXPECT_FALSE(observers[0]->Closed());

    // Broadcasts are sent one at a time to the whole list, so every observer holds the very same
    // lines between the two markers: none missing, none mixed, none out of order.
    std::vector<std::vector<std::string>> seen;
    for (std::size_t i = 0; i < observers.size(); ++i) {
        const auto lines = observers[i]->Lines();
        seen.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(first[i]),
                          lines.begin() + static_cast<std::ptrdiff_t>(last[i]) + 1);
    }
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].size(), seen[0].size()) << "observer " << i;
        EXPECT_TRUE(seen[i] == seen[0]) << "observer " << i << " saw other lines";
    }
    std::map<std::string, long> byName;
    for (const auto& line : seen[0]) {
        byName[line.substr(0, 3)]++;
        EXPECT_TRUE(line.size() >= 4 && line[3] == ' ') << line;
    }
    EXPECT_GT(byName["vol"], 2);
    EXPECT_GT(byName["trs"], ChurnClients); // one per connection made

    // The schedule the observers were told about, rebuilt from their lines.
    std::vector<std::string> shedule;
    for (const auto& line : observers[0]->Lines()) {
        if (line.rfind("sha ", 0) == 0)
            shedule.push_back(line);
        else if (line.rfind("shd ", 0) == 0)
            shedule.erase(shedule.begin() + std::stoi(line.substr(4)));
    }

    // A new client gets a state that agrees with everything broadcast before.
    const auto all = observers[0]->Lines();
    LineClient fresh(service.Port);
    std::vector<std::string> expected{"vol 65002",
                                      "fcl ",
                                      "fad Demo",
                                      "fcu Demo",
                                      "tra " + LastOf(all, "tra", ""),
                                      "shu " + LastOf(all, "shu", "0"),
                                      "trs " + LastOf(all, "trs", "ply")};
    expected.insert(expected.end(), shedule.begin(), shedule.end());
    expected.push_back("ver " + std::string(Protocol::Version));
    expected.emplace_back("rdy ");
    std::vector<std::string> got;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (auto line = fresh.ReadLine(10s))
            got.push_back(*line);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(fresh.ReadLine(300ms)) << "more than the on-connect sequence";

    fresh.Close();
    observers.clear();
    ASSERT_TRUE(WaitFor([&] { return service.Thread->Server->ContextCount() == 0; }, 30s));
    const bool settled = SettleTo(tasksBefore, fdsBefore, 30s);
    const int tasksAfter = ThreadCount();
    const int fdsAfter = FdCount();
    const long rssAfter = ResidentKb();
    EXPECT_TRUE(settled) << "threads " << tasksBefore << " -> " << tasksAfter << ", descriptors "
                         << fdsBefore << " -> " << fdsAfter;
    EXPECT_TRUE(service.Thread->Running);

    RecordFigure("churn.clients", ChurnClients);
    RecordFigure("churn.seconds",
                 std::chrono::duration_cast<std::chrono::seconds>(ChurnTime).count());
    RecordFigure("churn.steps", total.Steps);
    RecordFigure("churn.connects", total.Connects);
    RecordFigure("churn.disconnects", total.Disconnects);
    RecordFigure("churn.commands_sent", total.Commands);
    RecordFigure("churn.mailbox_waiting_at_end", static_cast<long long>(waitingAtEnd));
    RecordFigure("churn.broadcast_lines_per_observer", static_cast<long long>(seen[0].size()));
    RecordFigure("churn.threads_before", tasksBefore);
    RecordFigure("churn.threads_after", tasksAfter);
    RecordFigure("churn.fds_before", fdsBefore);
    RecordFigure("churn.fds_after", fdsAfter);
    RecordFigure("churn.rss_kb_before", rssBefore);
    RecordFigure("churn.rss_kb_after", rssAfter);
}
