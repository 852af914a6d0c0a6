#pragma once

#include "RefusalLog.h"
#include "RequestScanner.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

// The listening socket of the web remote, and the keeper of its connections before Qt's HTTP
// server parses them: a cap on connections per address and in all, a time limit on each
// request's arrival, an idle limit on connections that showed no session, and the header and
// body limits of TRequestScanner. What it refuses is answered and closed here, and logged
// through TRefusalLog.
class TConnectionGuard : public QTcpServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // Connections one address may hold; further ones are closed at once.
        std::size_t PerAddress = 32;
        // Connections in all: the descriptors the process may open, less some for its own use.
        std::size_t Total = 1024;
        // From a request's first byte to its last.
        std::chrono::milliseconds RequestTime{10000};
        // How long a connection that showed no session may wait between requests.
        std::chrono::milliseconds IdleTime{10000};
        // How long a refused connection has to take its answer before it is cut.
        std::chrono::milliseconds CloseTime{5000};
    };

    // Bytes a connection may have read but not yet parsed: a request within the limits is far
    // smaller, so more only waits.
    static constexpr qint64 ReadBufferBytes = 64 << 10;
    // Answers a connection without a session may leave unread while it sends more requests:
    // a few pages' worth. A signed-in one may fetch a history of many MiB.
    static constexpr qint64 MaxUnreadAnswers = 256 << 10;

    TConnectionGuard(Limits limits, TRequestScanner::BodyLimit bodyLimit, TRefusalLog& log,
                     QObject* parent = nullptr);

    // Connections from this address (a TLS proxy that all phones come through) are not capped
    // per address, only in all.
    void TrustAddress(const QHostAddress& address) { Trusted = address; }

    // A guard listening on the address for `server`, which is bound to it and from then on
    // takes the connections it lets through; the server's child. Null when the address cannot
    // be listened on. Connections from `trusted` (null: none) as for TrustAddress.
    static TConnectionGuard* ListenFor(QAbstractHttpServer& server, const QHostAddress& address,
                                       quint16 port, Limits limits,
                                       TRequestScanner::BodyLimit bodyLimit, TRefusalLog& log,
                                       const QHostAddress& trusted = {});
    // To be called once Qt's HTTP server is bound to this: from then on this also sees what
    // the server leaves unread of each arrival (a request after the one it handles).
    void FollowServer();

    // The connection carried a valid session: it may stay open between requests.
    void SessionShown(QTcpSocket* socket);
    // The connection became a page's WebSocket: no longer HTTP, no longer timed.
    void BecamePage(QTcpSocket* socket);

    std::size_t Connections() const noexcept { return Open.size(); }

    // Connections in all that fit the process's descriptor limit.
    static std::size_t TotalForDescriptorLimit();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection {
        QPointer<QTcpSocket> Socket;
        QString Address;
        TRequestScanner Scanner;
        Clock::time_point Since; // the request's first byte, or the end of the last one
        std::uint64_t Order = 0;
        qint64 Unread = 0; // bytes at the front of what is available that were scanned already
        bool Session = false;
        bool Page = false;
        bool Closing = false;
    };

    void Scan(QTcpSocket* socket);
    void AfterServer(QTcpSocket* socket);
    void Refuse(Connection& connection, const QByteArray& status, const QString& text,
                const QString& why);
    void Sweep();
    void Forget(QTcpSocket* socket);
    bool MakeRoom();
    Connection* Find(QTcpSocket* socket);
    std::size_t CountOf(const QString& address) const;

    Limits Limit;
    TRequestScanner::BodyLimit BodyLimit;
    TRefusalLog& Log;
    QHostAddress Trusted;
    std::map<QTcpSocket*, Connection> Open;
    std::map<QString, std::size_t> PerAddress;
    std::vector<QPointer<QTcpSocket>> Fresh; // accepted, not yet followed after the server
    std::uint64_t NextOrder = 0;
    QTimer SweepTimer;
};
