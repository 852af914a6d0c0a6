/*
 * Carries protocol lines over one TCP socket. Arriving bytes pass through TakeIn into the Received
 * queue, both on the socket's signal and whenever a caller asks for lines or state, and ReadLn
 * takes them from there. Starting a connect first drops the old connection with its unread lines.
 * Once the socket is up, WatchPeer sets the options that detect a vanished peer.
 */
#include "LineConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>

TLineConnection::TLineConnection() {
    QObject::connect(&Socket, &QTcpSocket::readyRead, [this] { TakeIn(); });
    QObject::connect(&Socket, &QTcpSocket::connected, [this] { WatchPeer(); });
}

void TLineConnection::Connect(const QString& host, int port, int timeoutMs) {
    BeginConnect(host, port);
    // The abort keeps a late answer from bringing the connection up after failure was reported.
    if (!Socket.waitForConnected(timeoutMs)) {
        Socket.abort();
        throw std::runtime_error("служба не отвечает");
    }
}

void TLineConnection::BeginConnect(const QString& host, int port) {
    // Comes before the port check, so a bad port also ends the present connection.
    Disconnect();
    if (port <= 0 || port > 65535)
        throw std::runtime_error("порт вне допустимых пределов");
    Socket.connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite,
                         QAbstractSocket::IPv4Protocol);
}

bool TLineConnection::Connecting() const {
    return Socket.state() == QAbstractSocket::HostLookupState ||
           Socket.state() == QAbstractSocket::ConnectingState;
}

void TLineConnection::Disconnect() {
    if (Socket.state() != QAbstractSocket::UnconnectedState) {
        Socket.disconnectFromHost();
        // disconnectFromHost may linger while unsent data is written; the abort ends that at once,
        // so a new connect starts from an unconnected socket.
        if (Socket.state() != QAbstractSocket::UnconnectedState)
            Socket.abort();
    }
    // Lines left over would keep Connected() true and mix with those of the next connection; a
    // half-received line goes too.
    Received = TLineQueue();
}

bool TLineConnection::Connected() {
    TakeIn();
    return Socket.state() == QAbstractSocket::ConnectedState || Received.Size() > 0;
}

std::optional<std::string> TLineConnection::ReadLn(int timeoutMs) {
    TakeIn();
    // Waits only when no line is queued. The wait may bring just part of a line, and then the
    // result is still nothing.
    if (Received.Size() == 0 && Socket.state() == QAbstractSocket::ConnectedState &&
        Socket.waitForReadyRead(timeoutMs))
        TakeIn();
    return Received.Take();
}

void TLineConnection::WriteLn(const QByteArray& line) {
    if (Socket.state() != QAbstractSocket::ConnectedState)
        throw std::runtime_error("Соединение закрыто.");
    // write() only buffers; flush() then hands over what the system takes without blocking.
    if (Socket.write(line + "\r\n") < 0)
        throw std::runtime_error("Команда не отправлена: соединение прервано.");
    Socket.flush();
}

std::size_t TLineConnection::UnreadLines() {
    TakeIn();
    return Received.Size();
}

void TLineConnection::TakeIn() {
    if (!Socket.isOpen())
        return;
    const auto bytes = Socket.readAll();
    Received.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TLineConnection::WatchPeer() {
    // The descriptor exists only once the socket is made, so this runs on the connected signal.
    const auto fd = static_cast<int>(Socket.socketDescriptor());
    if (fd < 0)
        return;
    const int on = 1;
    // An idle connection is given up after 20 + 4 * 10 = 60 seconds, matching the 60000 ms for
    // unacknowledged data.
    const int idle = KeepAliveIdleSeconds;
    const int interval = KeepAliveIntervalSeconds;
    const int probes = KeepAliveProbes;
    const unsigned timeout = UnacknowledgedTimeoutMs;
    // Best effort: a socket that refuses an option is still a working connection.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}
