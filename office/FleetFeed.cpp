/*
 * Bridges the MQTT client's thread and the Qt thread. Client callbacks copy what they received
 * into a queued call, which then runs the owner's OnMessage or OnConnection. Those must be set
 * before Start, because messages may arrive as soon as the client connects.
 */
#include "FleetFeed.h"

#include "WebLog.h"

#include "Command.h"

#include <QMetaObject>
#include <QPointer>

FleetFeed::FleetFeed(Fleet::BrokerOptions broker, Fleet::Topics names, QObject* parent)
    : QObject(parent), Names(std::move(names)),
      Client("sonvex-office-" + Fleet::NewId().substr(0, 16), true, std::move(broker)) {
    // The callbacks run on the client's thread; the work is queued for the Qt thread.
    const QPointer<FleetFeed> self(this);
    // Subscribing here, not in Start, renews the subscriptions after each reconnect, as a clean
    // session keeps none.
    Client.OnConnect = [this, self](bool) {
        for (const char* leaf : {"online", "status", "result", "history/answer"}) {
            Client.Subscribe(Names.AllShops(leaf), 1);
            Client.Subscribe(Names.AllZones(leaf), 1);
        }
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->OnConnection)
                self->OnConnection(true);
        });
    };
    Client.OnDisconnect = [this, self] {
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->OnConnection)
                self->OnConnection(false);
        });
    };
    Client.OnMessage = [this, self](const std::string& topic, const std::string& payload, bool) {
        QMetaObject::invokeMethod(this, [self, topic, payload] {
            if (self && self->OnMessage)
                self->OnMessage(topic, payload);
        });
    };
    Client.OnLog = [](const std::string& line) { WebLog(QString::fromStdString(line)); };
}

FleetFeed::~FleetFeed() {
    // Stopped before the members are destroyed, since the callbacks use Names and this object.
    Client.Stop();
}

void FleetFeed::Start() {
    Client.Start();
}

bool FleetFeed::Publish(const std::string& topic, const std::string& payload) {
    // True means queued, not that a shop received it.
    return Client.Publish(topic, payload, 1, false).has_value();
}
