#include "LineConnection.h"

#include <stdexcept>

TLineConnection::TLineConnection() {
    QObject::connect(&Socket, &QTcpSocket::readyRead, [this] { TakeIn(); });
}

void TLineConnection::Connect(const QString& host, int port, int timeoutMs) {
    Disconnect();
    Received = TLineQueue();
    if (port <= 0 || port > 65535)
        throw std::runtime_error("port out of range");
    Socket.connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite,
                         QAbstractSocket::IPv4Protocol);
    if (!Socket.waitForConnected(timeoutMs)) {
        const auto reason = Socket.errorString().toStdString();
        Socket.abort();
        throw std::runtime_error(reason);
    }
}

void TLineConnection::Disconnect() {
    if (Socket.state() != QAbstractSocket::UnconnectedState) {
        Socket.disconnectFromHost();
        if (Socket.state() != QAbstractSocket::UnconnectedState)
            Socket.abort();
    }
    Received = TLineQueue();
}

bool TLineConnection::Connected() {
    TakeIn();
    return Socket.state() == QAbstractSocket::ConnectedState || Received.Size() > 0;
}

std::optional<std::string> TLineConnection::ReadLn(int timeoutMs) {
    TakeIn();
    if (Received.Size() == 0 && Socket.state() == QAbstractSocket::ConnectedState &&
        Socket.waitForReadyRead(timeoutMs))
        TakeIn();
    return Received.Take();
}

void TLineConnection::WriteLn(const QByteArray& line) {
    if (Socket.state() != QAbstractSocket::ConnectedState)
        throw std::runtime_error("Соединение закрыто.");
    if (Socket.write(line + "\r\n") < 0)
        throw std::runtime_error(Socket.errorString().toStdString());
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
