#pragma once

#include "LineQueue.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <optional>
#include <string>

// The client's one connection to the service: a TCP socket that reads protocol lines.
// It counts as connected while the socket is open or received lines are still unread, so
// the lines that arrived before the service closed the connection are still applied.
class TLineConnection {
public:
    TLineConnection();

    // Blocking connect to an IPv4 address; throws when it fails. The wait is bounded so that
    // an unreachable host cannot freeze the window for good.
    void Connect(const QString& host, int port, int timeoutMs = ConnectTimeoutMs);
    // Starts a connect that does not block the window; Connected() tells when it is up, and
    // Connecting() while it goes on. Throws for a port out of range.
    void BeginConnect(const QString& host, int port);
    bool Connecting() const;
    void Disconnect();

    // Takes in what has arrived, then answers.
    bool Connected();

    // The next line (possibly empty), waiting at most `timeoutMs` for one; nothing when none.
    std::optional<std::string> ReadLn(int timeoutMs = ReadTimeoutMs);

    // Sends the bytes followed by CR LF; throws when the connection cannot take them.
    void WriteLn(const QByteArray& line);

    // Lines received and not read yet.
    std::size_t UnreadLines();

    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int ReadTimeoutMs = 1;

    // A peer that is gone without closing (a pulled cable, a machine switched off) is noticed
    // within about a minute: idle time plus the probes, or unacknowledged data for as long.
    static constexpr int KeepAliveIdleSeconds = 20;
    static constexpr int KeepAliveIntervalSeconds = 10;
    static constexpr int KeepAliveProbes = 4;
    static constexpr unsigned UnacknowledgedTimeoutMs = 60000;

private:
    void TakeIn();
    void WatchPeer();

    TLineQueue Received;

public:
    // Declared last so that it goes first, before the queue its signal handler feeds.
    QTcpSocket Socket;
};
