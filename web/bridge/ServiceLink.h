#pragma once

#include "LineFramer.h"
#include "RetryPause.h"

#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The bridge's one connection to the service, as an ordinary client: it connects at start,
// cuts what arrives into lines and, whenever the connection is lost or cannot be made, tries
// again: every second for a service on this machine (a restart takes seconds, and asking
// costs nothing), after a growing pause for one elsewhere.
class TServiceLink {
public:
    TServiceLink(QString host, quint16 port);
    ~TServiceLink();
    TServiceLink(const TServiceLink&) = delete;
    TServiceLink& operator=(const TServiceLink&) = delete;

    void Start();
    bool Up() const noexcept { return IsUp; }

    // Writes the line and its CR LF; false when the service is not connected.
    bool Send(std::string_view line);

    // Connects afresh after `delayMs`, without reporting the connection as lost in between;
    // the service then sends its whole state again.
    void Renew(int delayMs);

    // Called with the connection's new state, and with each batch of complete lines.
    std::function<void(bool up)> OnLink;
    std::function<void(const std::vector<std::string>& lines)> OnLines;

    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int LocalRetryMs = 1000;

private:
    void Attempt();
    void Connected();
    void Lost();
    void TakeIn();

    QString Host;
    quint16 Port;
    QTcpSocket Socket;
    QTimer Retry;        // the pause before the next attempt
    QTimer AttemptLimit; // a connect that hangs counts as failed
    QTimer RenewTimer;   // a fresh connect asked for by Renew()
    TRetryPause Pause;
    bool Local; // the service is on this machine
    Protocol::LineFramer Framer;
    bool IsUp = false;
};
