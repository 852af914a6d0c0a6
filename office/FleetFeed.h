#pragma once

#include "MqttClient.h"
#include "Topics.h"

#include <QObject>

#include <functional>
#include <string>

// The office's connection to the broker: every shop's and zone's online flag, status and
// results, handed to the Qt thread in the order they came. A clean session, subscribed again
// on each connection: the retained values come anew with it.
class FleetFeed : public QObject {
public:
    FleetFeed(Fleet::BrokerOptions broker, Fleet::Topics names, QObject* parent = nullptr);
    ~FleetFeed() override;

    // Set these first; they run on the Qt thread.
    std::function<void(const std::string& topic, const std::string& payload)> OnMessage;
    std::function<void(bool connected)> OnConnection;

    void Start();
    // QoS 1; false when it could not be queued (no connection).
    bool Publish(const std::string& topic, const std::string& payload);

    const Fleet::Topics Names;

private:
    Fleet::MqttClient Client;
};
