// Shops that behave like links on the same topics, for FleetBench: each on a connection of its
// own made by the links' own client (the same reconnection pauses), with a persistent session,
// a retained "online" with "0" as last will, a retained status, subscriptions to its own and
// its groups' command topics at QoS 1, and a result for each command (once per id), at once;
// "next" also moves it to its next track, reported in a new status as a link does.
// Runs until SIGTERM.
//
//   FleetSimulator PORT FIRST COUNT    shops FIRST .. FIRST+COUNT-1 on 127.0.0.1:PORT
//
// A few hundred shops per process: libmosquitto's loop waits with select(), which takes no
// descriptor past 1023, and each connection holds three.
#include "FleetSupport.h"

#include "Command.h"
#include "Interrupt.h"
#include "MqttClient.h"
#include "Topics.h"

#include <nlohmann/json.hpp>

#include <poll.h>

#include <iostream>
#include <unordered_set>

namespace {

const Fleet::Topics Names{std::string(Fleet::DefaultPrefix)};

// What a link's status says of a shop that plays, about as long as a real one.
std::string StatusOf(const std::string& name, const std::vector<std::string>& groups, int track) {
    const auto now = Fleet::FormatIso8601(std::chrono::system_clock::now());
    return nlohmann::json{
        {"shop", name},
        {"service", true},
        {"state", "playing"},
        {"track", (track < 10 ? "0" : "") + std::to_string(track) + " Morning Coffee.mp3"},
        {"folder", "Morning"},
        {"volume", 30000},
        {"volume_percent", 46},
        {"shuffle", false},
        {"announcing", ""},
        {"hours", "08:00-21:00"},
        {"last_start", now},
        {"output", true},
        {"output_reason", ""},
        {"link_version", "simulated"},
        {"service_version", "simulated"},
        {"groups", groups},
        {"time", now}}
        .dump();
}

class SimulatedShop {
public:
    SimulatedShop(std::uint16_t port, std::size_t index)
        : Name(Bench::ShopName(index)), Groups(Bench::GroupsOf(index)),
          Client("sonvexsim-" + Name, false, Fleet::BrokerOptions{"127.0.0.1", port, {}, {}, {}},
                 Fleet::MqttClient::Will{Names.Shop(Name, "online"), "0", true}) {
        Client.OnConnect = [this](bool) {
            Client.Subscribe(Names.Shop(Name, "cmd"), 1);
            for (const auto& group : Groups)
                Client.Subscribe(Names.Group(group), 1);
            Client.Publish(Names.Shop(Name, "online"), "1", 1, true);
            Client.Publish(Names.Shop(Name, "status"), StatusOf(Name, Groups, Track), 1, true);
        };
        Client.OnMessage = [this](const std::string&, const std::string& payload, bool) {
            Answer(payload);
        };
        Client.Start();
    }

private:
    // On the client's thread.
    void Answer(const std::string& payload) {
        Fleet::Result result;
        bool next = false;
        try {
            const auto command = Fleet::ParseCommand(payload);
            result.Id = command.Id;
            next = command.Op == "next";
            if (!Seen.insert(command.Id).second)
                return;
            result.Ok = !command.Expires || *command.Expires > std::chrono::system_clock::now();
            if (!result.Ok)
                result.Reason = "expired";
        } catch (const Fleet::CommandError& error) {
            result.Id = error.Id;
            result.Reason = error.what();
        }
        Client.Publish(Names.Shop(Name, "result"), Fleet::ComposeResult(result), 1, false);
        if (result.Ok && next) {
            ++Track;
            Client.Publish(Names.Shop(Name, "status"), StatusOf(Name, Groups, Track), 1, true);
        }
    }

    std::string Name;
    std::vector<std::string> Groups;
    std::unordered_set<std::string> Seen;
    int Track = 1;            // on the client's thread
    Fleet::MqttClient Client; // last: its thread uses the members above
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: FleetSimulator PORT FIRST COUNT\n";
        return 1;
    }
    try {
        Interrupt stop; // before any thread, so SIGTERM goes to it
        const auto port = static_cast<std::uint16_t>(std::stoul(argv[1]));
        const std::size_t first = std::stoul(argv[2]);
        const std::size_t count = std::stoul(argv[3]);
        std::vector<std::unique_ptr<SimulatedShop>> shops;
        for (std::size_t i = first; i < first + count; ++i)
            shops.push_back(std::make_unique<SimulatedShop>(port, i));
        pollfd wait{stop.Fd(), POLLIN, 0};
        while (::poll(&wait, 1, -1) < 0) {
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "FleetSimulator: " << error.what() << '\n';
        return 1;
    }
}
