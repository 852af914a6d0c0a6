#pragma once

#include "ConnectionGuard.h"
#include "HostNames.h"
#include "RefusalLog.h"

#include <QAbstractHttpServer>
#include <QHostAddress>

class QHttpServerRequest;

// What the remote's and the office's HTTP sides share: the names of this machine a request
// must name, the log of what is refused and the guard of their connections.
class TPageServer : public QAbstractHttpServer {
protected:
    explicit TPageServer(THostNames hosts) : Hosts(std::move(hosts)) {}

    // Listens on the address through a TConnectionGuard; the port, or 0.
    quint16 ListenGuarded(const QHostAddress& address, quint16 port,
                          TConnectionGuard::Limits limits, TRequestScanner::BodyLimit bodyLimit,
                          const QHostAddress& trusted = {});

    // The browser's address, as logged.
    virtual QString ClientAddress(const QHttpServerRequest& request) const;

    // Whether the Host header names this machine; a request to another name is logged.
    bool HostAllowed(const QHttpServerRequest& request, QTcpSocket* socket);

    // Answers a request to another name with 421; whether it did.
    bool RefusedHost(const QHttpServerRequest& request, QTcpSocket* socket);

    THostNames Hosts;
    TRefusalLog Refusals;
    TConnectionGuard* Guard = nullptr; // owned as a child once listening
};
