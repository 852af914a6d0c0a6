#pragma once

#include "LineFramer.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A line-protocol peer on 127.0.0.1 that plays the service in client tests: it accepts
// connections (the newest one is the one it talks to), sends lines, and records every line
// and every byte the client writes. Runs on the test's thread, driven by its event loop.
class TTestLineServer {
public:
    TTestLineServer();

    quint16 Port() const { return ListenPort; }

    // Stops taking connections, as a service that is down; Listen takes them again on the
    // same port.
    void StopListening() { Server.close(); }
    bool Listen();

    // Waits until a client has connected (counting from the start, or since `after`).
    bool WaitForClient(int connectionsBefore = 0, int timeoutMs = 10000);
    int Connections() const { return ConnectionCount; }

    // Sends the line followed by CR LF; SendRaw sends exactly the bytes.
    void Send(const QByteArray& line);
    void SendRaw(const QByteArray& bytes);

    // Closes the connection from the service's side.
    void CloseClient();
    // Whether the client has closed its side (waits up to the deadline).
    bool WaitForClientGone(int timeoutMs = 10000);

    // Waits until `line` has been received `count` times in all.
    bool WaitForLine(const QByteArray& line, int count = 1, int timeoutMs = 10000);
    int CountOf(const QByteArray& line) const { return static_cast<int>(Received.count(line)); }

    QList<QByteArray> Received;
    QByteArray RawReceived;

private:
    void Accept();
    void Read();

    QTcpServer Server;
    quint16 ListenPort = 0;
    QPointer<QTcpSocket> Client;
    Protocol::LineFramer Framer;
    int ConnectionCount = 0;
};
