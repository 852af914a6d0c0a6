#pragma once

#include "CommandRunner.h"
#include "LinkSettings.h"
#include "MqttClient.h"
#include "PlayedFeed.h"
#include "SeenIds.h"
#include "ServiceWatch.h"
#include "Topics.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One shop's service (or one zone's) on the chain's broker: its online flag (with the connection's
// last will), its status (at most once a second, and on every reconnect), the commands to it and to
// its groups with their results, its play history rows, and answers to history requests. The
// service plays on whatever happens here; the link only ever talks to it as a client.
class FleetLink {
public:
    explicit FleetLink(LinkSettings settings);
    ~FleetLink();
    FleetLink(const FleetLink&) = delete;
    FleetLink& operator=(const FleetLink&) = delete;

    // Until `stop` (a descriptor) becomes readable; then says "0" on the online topic.
    void Run(int stop);

    static constexpr std::chrono::milliseconds StatusInterval{1000};

private:
    void Connected();
    void Message(const std::string& topic, const std::string& payload);
    void ServiceState(const PlayerState* state, const std::string& why);
    void Tick();
    void Wake();
    static void Log(const std::string& line);

    LinkSettings Settings;
    std::string Station;
    Fleet::Topics Names;
    Fleet::MqttClient Broker;
    SeenIds Seen;
    PlayedFeed Played; // main thread only
    std::unique_ptr<CommandRunner> Runner;
    std::unique_ptr<ServiceWatch> Watch;
    int WakeFd = -1;

    std::mutex Lock;                   // guards everything below
    std::optional<PlayerState> Latest; // nothing while the service is away
    bool StatusDue = true;
    bool Reconnected = false;
    bool Lost = false;
    std::vector<int> Acks;

    std::chrono::steady_clock::time_point LastStatus; // main thread only
    std::optional<bool> SentInHours;                  // main thread only: the last status's
};
