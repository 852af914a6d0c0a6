/*
 * Ties the guard, the host names and the refusal log together for the servers derived from this
 * class. ListenGuarded hands the guard the same log that HostAllowed writes to, and RefusedHost
 * turns a failed host check into an answer.
 */
#include "PageServer.h"

#include "HttpAnswers.h"
#include "WebLog.h"

#include <QHttpServerRequest>

quint16 TPageServer::ListenGuarded(const QHostAddress& address, quint16 port,
                                   TConnectionGuard::Limits limits,
                                   TRequestScanner::BodyLimit bodyLimit,
                                   const QHostAddress& trusted) {
    Guard = TConnectionGuard::ListenFor(*this, address, port, limits, std::move(bodyLimit),
                                        Refusals, trusted);
    return Guard ? Guard->serverPort() : 0;
}

QString TPageServer::ClientAddress(const QHttpServerRequest& request) const {
    return AddressText(request.remoteAddress());
}

bool TPageServer::HostAllowed(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QByteArray host = RequestHeader(request, "Host");
    // Needs a live socket: its local address is what a Host header given as an IP address is
    // compared with.
    if (Hosts.Allows(host, socket->localAddress()))
        return true;
    // All foreign names share one kind, so a flood of them takes one slot in the log however many
    // names or clients are involved.
    Refusals.Refused(QStringLiteral("host"),
                     QStringLiteral("запрос к чужому имени «%1» с адреса %2 отклонён")
                         .arg(QString::fromLatin1(host), ClientAddress(request)));
    return false;
}

// On true the answer has already been written, so the caller must not answer the request again.
bool TPageServer::RefusedHost(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (HostAllowed(request, socket))
        return false;
    auto responder = makeResponder(request, socket);
    RespondText(responder, QHttpServerResponder::StatusCode::MisdirectedRequest,
                "этот адрес не знает такого имени\n");
    return true;
}
