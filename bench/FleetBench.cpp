// A chain of shops on one Mosquitto: real shops (the service playing short tracks through
// "fakesink sync=true", and its SonvexLink) beside simulated ones (the links' own MQTT client
// on the same topics), 1000 in all. Measures a command to a group of all of them, a full
// status read, every shop's return after the broker is killed for a minute, the play history
// rows across that outage (lost and duplicated), a link's idle CPU and memory, and the
// broker's memory per shop.
//
//   SONVEX_FLEET_SHOPS  shops in all (default 1000)
//   SONVEX_FLEET_REAL   real shops among them (default 20)
#include "FleetSupport.h"

#include "Command.h"
#include "HistoryCsv.h"
#include "HistoryFiles.h"
#include "HistoryRange.h"
#include "Topics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

namespace {

using namespace Bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const Fleet::Topics Names{std::string(Fleet::DefaultPrefix)};

std::size_t Setting(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : fallback;
}

// Simulated shops per process (each connection takes three descriptors; select() stops at
// 1024).
constexpr std::size_t ShopsPerSimulator = 200;

std::string LinkProgram() {
    if (const char* path = std::getenv("SONVEX_LINK"); path != nullptr && *path != '\0')
        return path;
    return SONVEX_LINK_PROGRAM;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A real shop: the service on its own directory and its link.
struct RealShop {
    RealShop(const std::vector<fs::path>& tracks, std::uint16_t broker, std::size_t index)
        : Name(ShopName(index)), Dir(tracks) {
        std::string groups;
        for (const auto& group : GroupsOf(index))
            groups += (groups.empty() ? "" : ",") + group;
        WriteFile(Dir.Path() / "link.ini", "[LINK]\nbroker=127.0.0.1:" + std::to_string(broker) +
                                               "\nshop=" + Name + "\ngroups=" + groups + "\n");
        Service = StartServer(Dir);
        Link = std::make_unique<Child>(
            std::vector<std::string>{LinkProgram(), "--dir", Dir.Path().string()},
            Spawn{{}, {}, Dir.Path() / "link.err"});
    }
    ~RealShop() {
        Link->Stop();
        Service->Stop();
    }

    // Every row of the history's day files, by id (as the link names them).
    std::set<std::string> Rows() const {
        std::set<std::string> rows;
        const auto history = Dir.Path().string() + "/history/";
        for (const auto day : HistoryFiles::Days(history)) {
            const auto date = Protocol::FormatHistoryDate(day);
            std::ifstream in(history + HistoryFiles::DayFileName(day), std::ios::binary);
            std::uint64_t offset = 0;
            for (std::string line; std::getline(in, line); offset += line.size() + 1)
                if (!line.empty() && line != HistoryCsv::Header && !in.eof())
                    rows.insert(Name + "/" + date + "/" + std::to_string(offset));
        }
        return rows;
    }

    std::string Name;
    AppDir Dir;
    std::unique_ptr<Child> Service;
    std::unique_ptr<Child> Link;
};

// What the persistent watcher keeps: live "1"s on the online topics, and the played rows.
struct Seen {
    std::map<std::string, Clock::time_point> Online; // shop -> its last live "1"
    std::unordered_map<std::string, int> Played;     // row id -> times received
    std::size_t PlayedMessages = 0;
};

// The results of the command last sent, by shop.
struct Answers {
    std::string Expected;
    std::map<std::string, std::pair<Fleet::Result, Clock::time_point>> ByShop;
};

struct GroupRun {
    double LastMs = 0;
    double LastSimulatedMs = 0; // the last result of a simulated shop
    double LastRealMs = 0;      // of a real one
    std::size_t Answered = 0;
    std::size_t Refused = 0;
};

// Sends `op args` to the group "all" and waits until every shop has answered (or 30 s): the
// time from the publish to the last result, how many answered and how many refused.
GroupRun CommandToAll(Watcher& office, Answers& answers, const std::string& op,
                      const std::vector<std::string>& args, std::size_t shops, std::size_t real) {
    const Fleet::Command command{Fleet::NewId(), op, args, false,
                                 std::chrono::system_clock::now() + std::chrono::minutes(1)};
    office.WaitFor(
        [&] {
            answers.Expected = command.Id;
            answers.ByShop.clear();
            return true;
        },
        0ms);
    const auto sent = Clock::now();
    office.Publish(Names.Group("all"), Fleet::ComposeCommand(command));
    GroupRun run;
    office.WaitFor([&] { return answers.ByShop.size() >= shops; }, 30s);
    office.WaitFor(
        [&] {
            run.Answered = answers.ByShop.size();
            for (const auto& [shop, answer] : answers.ByShop) {
                run.Refused += answer.first.Ok ? 0 : 1;
                const double ms = Ms(sent, answer.second);
                run.LastMs = std::max(run.LastMs, ms);
                auto& last = shop <= ShopName(real) ? run.LastRealMs : run.LastSimulatedMs;
                last = std::max(last, ms);
            }
            return true;
        },
        0ms);
    return run;
}

// The office: a client that sends commands and reads results.
std::unique_ptr<Watcher> Office(std::uint16_t port, const std::string& id, Answers& answers) {
    auto office = std::make_unique<Watcher>(port, id, true);
    office->OnMessage = [&answers](const Arrival& message) {
        const auto result = Fleet::ParseResult(message.Payload);
        if (result && result->Id == answers.Expected)
            answers.ByShop[Names.ShopOf(message.Topic)] = {*result, message.At};
    };
    office->Start({Names.AllShops("result")});
    return office;
}

std::size_t TotalShops() {
    return Setting("SONVEX_FLEET_SHOPS", Quick() ? 200 : 1000);
}

void BM_Fleet(benchmark::State& state) {
    const auto total = static_cast<std::size_t>(state.range(0));
    const std::size_t real = std::min(total, Setting("SONVEX_FLEET_REAL", Quick() ? 5 : 20));
    const auto outage = Quick() ? 10s : 60s;
    const auto window = Quick() ? 10s : 60s;
    RaiseOpenFileLimit(); // the broker inherits it: a descriptor per shop
    const std::vector tracks{WavTrack(5, 440), WavTrack(5, 660)};

    for (auto _ : state) {
        Mosquitto broker;
        const auto empty = ReadProcess(broker.Pid());

        // Before any shop: it sees every live "1" and every row from the start.
        Seen seen;
        Watcher collector(broker.Port(), "bench-collector", false);
        collector.OnMessage = [&seen](const Arrival& message) {
            const auto shop = Names.ShopOf(message.Topic);
            if (message.Topic.ends_with("/online") && message.Payload == "1" && !message.Retained)
                seen.Online[shop] = message.At;
            else if (message.Topic.ends_with("/played")) {
                ++seen.PlayedMessages;
                const auto row = nlohmann::json::parse(message.Payload, nullptr, false);
                if (row.is_object() && row.contains("id"))
                    ++seen.Played[row["id"].get<std::string>()];
            }
        };
        collector.Start({Names.AllShops("online"), Names.AllShops("played")});

        std::vector<std::unique_ptr<RealShop>> shops;
        for (std::size_t i = 1; i <= real; ++i)
            shops.push_back(std::make_unique<RealShop>(tracks, broker.Port(), i));
        std::vector<std::unique_ptr<Child>> simulators;
        for (std::size_t first = real + 1; first <= total; first += ShopsPerSimulator) {
            const auto count = std::min(ShopsPerSimulator, total + 1 - first);
            simulators.push_back(std::make_unique<Child>(
                std::vector<std::string>{SONVEX_FLEET_SIMULATOR, std::to_string(broker.Port()),
                                         std::to_string(first), std::to_string(count)}));
        }
        if (!collector.WaitFor([&] { return seen.Online.size() >= total; }, 120s)) {
            std::size_t online = 0;
            collector.WaitFor([&] { return (online = seen.Online.size()), true; }, 0ms);
            state.SkipWithError(("only " + std::to_string(online) + " of " + std::to_string(total) +
                                 " shops came online")
                                    .c_str());
            return;
        }

        // A full status read, as "sonvexctl fleet status" does: a new client, the retained
        // online and status topics, until every shop's both are in. At QoS 0: at QoS 1 the
        // broker sends them through the client's queue, which Mosquitto holds to 1000
        // messages by default (max_queued_messages) and drops the rest; how many still come
        // that way is counted once too.
        const auto readStatus = [&](const std::string& id, int qos,
                                    std::chrono::milliseconds timeout) {
            std::set<std::string> online;
            std::set<std::string> status;
            const auto start = Clock::now();
            Watcher reader(broker.Port(), id, true);
            reader.OnMessage = [&](const Arrival& message) {
                const auto shop = Names.ShopOf(message.Topic);
                (message.Topic.ends_with("/online") ? online : status).insert(shop);
            };
            reader.Start({Names.AllShops("online"), Names.AllShops("status")}, qos);
            const bool all = reader.WaitFor(
                [&] { return online.size() >= total && status.size() >= total; }, timeout);
            std::size_t received = 0;
            reader.WaitFor([&] { return (received = online.size() + status.size()), true; }, 0ms);
            return std::pair{all ? Ms(start, Clock::now()) : -1.0, received};
        };
        std::vector<double> statusMs;
        for (int run = 0; run < 5; ++run)
            if (const auto [ms, received] =
                    readStatus("bench-status-" + std::to_string(run), 0, 30s);
                ms >= 0)
                statusMs.push_back(ms);
        const auto statusAtQos1 = readStatus("bench-status-qos1", 1, 10s).second;

        const auto full = ReadProcess(broker.Pid());

        // A group command to all of them, publish to the last result.
        Answers answers;
        auto office = Office(broker.Port(), "bench-office", answers);
        std::vector<double> commandMs;
        std::vector<double> realMs;
        std::vector<double> simulatedMs;
        std::size_t leastAnswered = total;
        std::size_t refused = 0;
        for (int run = 0; run < 10; ++run) {
            const auto done = CommandToAll(*office, answers, "vol",
                                           {std::to_string(30 + run) + "%"}, total, real);
            leastAnswered = std::min(leastAnswered, done.Answered);
            refused += done.Refused;
            if (done.Answered >= total) {
                commandMs.push_back(done.LastMs);
                realMs.push_back(done.LastRealMs);
                simulatedMs.push_back(done.LastSimulatedMs);
            }
        }
        office.reset();

        // The broker killed for the outage and started again: until every shop is back.
        collector.WaitFor(
            [&] {
                seen.Online.clear();
                return true;
            },
            0ms);
        broker.Kill();
        std::this_thread::sleep_for(outage);
        broker.Start();
        const auto back = Clock::now();
        const bool allBack = collector.WaitFor([&] { return seen.Online.size() >= total; }, 180s);
        double lastBackS = 0;
        collector.WaitFor(
            [&] {
                for (const auto& [shop, at] : seen.Online)
                    lastBackS = std::max(lastBackS, Ms(back, at) / 1000.0);
                return true;
            },
            0ms);

        // The real shops stop playing, so their history stops growing; then every row written
        // must reach the collector.
        office = Office(broker.Port(), "bench-office-2", answers);
        CommandToAll(*office, answers, "stop", {}, total, real);
        std::set<std::string> written;
        for (const auto& shop : shops)
            written.merge(shop->Rows());
        std::size_t lost = 0;
        collector.WaitFor(
            [&] {
                lost = static_cast<std::size_t>(
                    std::count_if(written.begin(), written.end(), [&](const std::string& id) {
                        return !seen.Played.contains(id);
                    }));
                return lost == 0;
            },
            60s);
        std::size_t duplicated = 0;
        std::size_t unknown = 0;
        collector.WaitFor(
            [&] {
                for (const auto& [id, times] : seen.Played) {
                    duplicated += static_cast<std::size_t>(times - 1);
                    unknown += written.contains(id) ? 0 : 1;
                }
                return true;
            },
            0ms);

        // The links idle: their services stopped, no command, the broker quiet.
        std::this_thread::sleep_for(3s);
        std::vector<double> before;
        for (const auto& shop : shops)
            before.push_back(CpuSeconds(shop->Link->Pid()));
        const auto start = Clock::now();
        std::this_thread::sleep_for(window);
        const double seconds = Ms(start, Clock::now()) / 1000.0;
        std::vector<double> idlePercent;
        double rssMib = 0;
        for (std::size_t i = 0; i < shops.size(); ++i) {
            idlePercent.push_back((CpuSeconds(shops[i]->Link->Pid()) - before[i]) * 100 / seconds);
            rssMib = std::max(rssMib, ReadProcess(shops[i]->Link->Pid()).RssKiB / 1024.0);
        }

        state.SetIterationTime(Median(commandMs) / 1000.0);
        state.counters["shops"] = static_cast<double>(total);
        state.counters["real_shops"] = static_cast<double>(real);
        state.counters["group_cmd_answered"] = static_cast<double>(leastAnswered);
        state.counters["group_cmd_refused"] = static_cast<double>(refused);
        state.counters["group_cmd_median_ms"] = Median(commandMs);
        state.counters["group_cmd_worst_ms"] =
            commandMs.size() == 10 ? *std::max_element(commandMs.begin(), commandMs.end()) : 1e9;
        state.counters["group_cmd_real_median_ms"] = Median(realMs);
        state.counters["group_cmd_simulated_median_ms"] = Median(simulatedMs);
        state.counters["group_cmd_simulated_worst_ms"] =
            simulatedMs.empty() ? 0 : *std::max_element(simulatedMs.begin(), simulatedMs.end());
        state.counters["status_all_median_ms"] = Median(statusMs);
        state.counters["status_all_worst_ms"] =
            statusMs.size() == 5 ? *std::max_element(statusMs.begin(), statusMs.end()) : 1e9;
        state.counters["status_qos1_received"] = static_cast<double>(statusAtQos1);
        state.counters["outage_s"] = static_cast<double>(outage.count());
        state.counters["all_online_again_s"] = allBack ? lastBackS : 1e9;
        state.counters["played_rows"] = static_cast<double>(written.size());
        state.counters["played_lost"] = static_cast<double>(lost);
        state.counters["played_duplicated"] = static_cast<double>(duplicated);
        state.counters["played_unknown"] = static_cast<double>(unknown);
        state.counters["link_idle_cpu_pct"] = Median(idlePercent);
        state.counters["link_idle_cpu_worst_pct"] =
            *std::max_element(idlePercent.begin(), idlePercent.end());
        state.counters["link_rss_mib"] = rssMib;
        state.counters["broker_rss_mib"] = full.RssKiB / 1024.0;
        state.counters["broker_kib_per_shop"] =
            (full.RssKiB - empty.RssKiB) / static_cast<double>(total);
    }
}

} // namespace

BENCHMARK(BM_Fleet)->Apply([](auto* b) { Measured(b->Arg(static_cast<long>(TotalShops())), 1); });
BENCHMARK_MAIN();
