/*
 * Plays the service's end of the line protocol on the loopback address. Accept makes the newest
 * connection the current one, Read stores its raw bytes and cuts them into lines, and the wait
 * functions run the event loop until those records or the socket's state satisfy them. Everything
 * happens in one thread, so nothing arrives while a test does not wait.
 */
#include "TestLineServer.h"

#include <QTest>

TTestLineServer::TTestLineServer() {
    QObject::connect(&Server, &QTcpServer::newConnection, [this] { Accept(); });
    if (!Listen())
        qFatal("test server cannot listen: %s", qPrintable(Server.errorString()));
}

bool TTestLineServer::Listen() {
    // Port 0 at first lets the system pick a free one; the stored number is reused later, so a
    // waiting client finds the server again.
    if (!Server.listen(QHostAddress::LocalHost, ListenPort))
        return false;
    ListenPort = Server.serverPort();
    return true;
}

void TTestLineServer::Accept() {
    while (auto* socket = Server.nextPendingConnection()) {
        socket->setParent(&Server);
        Client = socket;
        // Half a line left by the previous connection must not run into the new one's first line.
        Framer = Protocol::LineFramer();
        ++ConnectionCount;
        QObject::connect(socket, &QTcpSocket::readyRead, &Server, [this, socket] {
            if (socket == Client)
                Read();
        });
    }
}

void TTestLineServer::Read() {
    const auto bytes = Client->readAll();
    RawReceived += bytes;
    Framer.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    while (auto line = Framer.Next())
        Received.append(QByteArray::fromStdString(*line));
}

bool TTestLineServer::WaitForClient(int connectionsBefore, int timeoutMs) {
    return QTest::qWaitFor([&] { return ConnectionCount > connectionsBefore && Client; },
                           timeoutMs);
}

void TTestLineServer::Send(const QByteArray& line) {
    SendRaw(line + "\r\n");
}

void TTestLineServer::SendRaw(const QByteArray& bytes) {
    if (!Client)
        qFatal("test server has no client to send to");
    Client->write(bytes);
    Client->flush();
}

void TTestLineServer::CloseClient() {
    if (Client) {
        Client->flush();
        Client->disconnectFromHost();
    }
}

bool TTestLineServer::WaitForClientGone(int timeoutMs) {
    return QTest::qWaitFor(
        [&] { return !Client || Client->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

bool TTestLineServer::WaitForLine(const QByteArray& line, int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return CountOf(line) >= count; }, timeoutMs);
}
