#pragma once

#include "Broker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace Fleet {

// One connection to the broker on libmosquitto, kept up by a thread of its own: it connects,
// and whenever the connection is lost or refused, tries again after a pause that grows from
// 1 s to 10 s (with a little jitter, so a thousand shops do not all return in one instant).
// The callbacks run on that thread; they must be short and must not call Stop().
class MqttClient {
public:
    struct Will {
        std::string Topic;
        std::string Payload;
        bool Retain = true;
    };

    // `cleanSession` false keeps the client's subscriptions and its QoS 1 messages at the
    // broker while it is away.
    MqttClient(const std::string& clientId, bool cleanSession, BrokerOptions broker,
               std::optional<Will> will = std::nullopt);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Set the callbacks first.
    void Start();
    // Disconnects cleanly (no last will) and ends the thread.
    void Stop();

    bool Connected() const;

    // The message id, or nothing when it could not be queued (not connected, too large).
    std::optional<int> Publish(const std::string& topic, const std::string& payload, int qos,
                               bool retain);
    // Publishes at QoS 1 and waits for the broker's acknowledgement; false when none came.
    bool PublishAndWait(const std::string& topic, const std::string& payload, bool retain,
                        std::chrono::milliseconds timeout);
    bool Subscribe(const std::string& pattern, int qos);
    // Subscribes (at QoS 1 unless told) and waits until the broker has granted it; false when
    // it did not.
    bool SubscribeAndWait(const std::string& pattern, std::chrono::milliseconds timeout,
                          int qos = 1);

    // After each accepted connection; `sessionPresent` when the broker kept the session.
    std::function<void(bool sessionPresent)> OnConnect;
    std::function<void()> OnDisconnect;
    // `retained`: a retained message the broker sent on subscribing, not one published now.
    std::function<void(const std::string& topic, const std::string& payload, bool retained)>
        OnMessage;
    // The broker acknowledged the QoS 1 message of this id.
    std::function<void(int mid)> OnPublished;
    // A line about the connection for the program's log; never holds the password.
    std::function<void(const std::string& line)> OnLog;

    static constexpr int KeepAliveSeconds = 30;

private:
    void Run();
    void Pause(std::chrono::milliseconds wait);
    void Log(const std::string& line);

    static void ConnectCallback(mosquitto*, void* self, int rc, int flags);
    static void DisconnectCallback(mosquitto*, void* self, int rc);
    static void MessageCallback(mosquitto*, void* self, const mosquitto_message* message);
    static void PublishCallback(mosquitto*, void* self, int mid);
    static void SubscribeCallback(mosquitto*, void* self, int mid, int count, const int* granted);
    bool WaitFor(std::deque<int>& done, int mid, std::chrono::milliseconds timeout);
    static void Remember(std::deque<int>& done, int mid);

    BrokerOptions Broker;
    mosquitto* Handle = nullptr;
    std::thread Loop;

    mutable std::mutex Lock; // guards everything below
    std::condition_variable Changed;
    bool Stopping = false;
    bool IsConnected = false;
    // Message ids the broker acknowledged (publications) or granted (subscriptions), newest
    // last, the oldest dropped past a bound: ids wrap at 65535, so the lowest is not the oldest.
    std::deque<int> Acknowledged;
    std::deque<int> Granted;
    std::string LastProblem; // logged once until it changes
};

} // namespace Fleet
