#pragma once

#include "MqttClient.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace FleetTest {

struct Received {
    std::string Topic;
    std::string Payload;
};

// An MQTT client of the test's own on the broker: subscribes to `patterns` and keeps every
// message, retained ones included; publishes as an office would.
class Listener {
public:
    // With a `persistentId`, its session (subscriptions, QoS 1 messages) outlives a lost
    // connection and a broker restart.
    Listener(std::uint16_t port, const std::vector<std::string>& patterns,
             const std::string& username = {}, const std::string& password = {},
             const std::string& persistentId = {});
    ~Listener();

    // Waits (up to `timeout`) until a message satisfies `match`; gives it.
    std::optional<Received> WaitFor(const std::function<bool(const Received&)>& match,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The payload of the first message on `topic` that contains `text` (within the timeout).
    std::optional<std::string> WaitOn(const std::string& topic, const std::string& text = {},
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::vector<Received> All() const;
    std::vector<std::string> On(const std::string& topic) const;

    // QoS 1, waiting for the broker's acknowledgement.
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false);

    Fleet::MqttClient Client;

private:
    mutable std::mutex Lock;
    std::condition_variable Changed;
    std::vector<Received> Messages;
};

} // namespace FleetTest
