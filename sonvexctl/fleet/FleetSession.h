#pragma once

#include "MqttClient.h"
#include "Options.h"
#include "ShopRoster.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// sonvexctl's connection to the chain's broker: the broker's thread hands every message to a
// queue that the program's one thread reads, so all the fleet's state lives on that thread.
// The subscriptions are made again on each reconnection (the session is a clean one).
class FleetSession {
public:
    // Reads the broker's address, account and prefix from the options; throws Failure
    // (BadArguments) for one that cannot work.
    explicit FleetSession(const Options& options);
    ~FleetSession();
    FleetSession(const FleetSession&) = delete;
    FleetSession& operator=(const FleetSession&) = delete;

    // Connects within the options' timeout; throws Failure (Unreachable).
    void Connect();
    // Subscribes and waits for the broker's grant; throws Failure (Unreachable).
    void Subscribe(const std::string& pattern, int qos);
    // Publishes each (topic, payload) at QoS 1, all at once, and waits for the broker's
    // acknowledgements (a thousand shops must not wait a thousand round trips); throws Failure
    // (Unreachable). Messages that come meanwhile stay queued for Next.
    void Publish(const std::vector<std::pair<std::string, std::string>>& messages);

    // Subscribes to the `leaf` topic of the stations `address` names (see ShopRoster::Addressed),
    // or of every shop and zone when it is empty.
    void SubscribeStations(const std::string& address, const std::string& leaf, int qos);

    // After ReadRoster: the stations `address` names (see ShopRoster::Addressed) when it is not
    // empty, else the members of `group` (every station when that is empty too). Throws Failure
    // (BadArguments) when there are none, the message ending with `consequence`.
    std::vector<std::string> Chosen(const std::string& address, const std::string& group,
                                    const std::string& consequence) const;

    // Subscribes to every shop's online flag and status and reads the broker's retained ones
    // into Roster, up to the end of that burst.
    void ReadRoster();

    struct Event {
        enum class Kind { Message, Connected, Lost, Interrupted, Published };
        Kind Type = Kind::Message;
        std::string Topic;
        std::string Payload;
        int Mid = 0; // Published
    };
    // The next event, or nothing once `deadline` has passed; Interrupted when `interruptFd`
    // (when not -1) became readable.
    std::optional<Event> Next(std::chrono::steady_clock::time_point deadline, int interruptFd = -1);

    // "HOST:PORT" for messages.
    std::string Where() const;

    std::chrono::milliseconds Timeout;
    Fleet::Topics Names;
    ShopRoster Roster;
    // How long the retained burst may fall silent before it counts as over, when the
    // broker's echo of our own mark does not end it first.
    static constexpr std::chrono::milliseconds Quiet{1000};

private:
    void Push(Event event);

    Fleet::BrokerOptions Broker;
    std::string ClientId;
    std::optional<Fleet::MqttClient> Client;
    int WakeFd = -1;

    std::mutex Lock; // guards everything below
    std::deque<Event> Events;
    std::vector<std::pair<std::string, int>> Patterns; // subscribed again on each connection
    std::string LastProblem;
};
