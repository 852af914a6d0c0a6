#pragma once

#include "Accounts.h"
#include "LoginLimit.h"
#include "OfficeHub.h"
#include "OfficeSessions.h"
#include "PageServer.h"

#include <QHostAddress>

// The office's HTTP side: its page, sign-in by account and password, and the WebSocket of
// signed-in pages from the page's own origin. Nothing else is served.
//
//   GET /, /app.js, /app.css, /alerts.js, /proof.js
//                                 the page
//   POST /login  user=...&password=...
//                                 204 and a session cookie; a wrong password gets 403 after
//                                 a pause, too many wrong ones 429
//   POST /logout                  204, the session ended
//   GET /session                  {"user","role"} when signed in, else 401
//   GET /proof.csv?from=YYYY-MM-DD&to=YYYY-MM-DD[&group=G|&shops=S,S...]
//                                 proof of play: the shops' play history as one CSV with a
//                                 shop column, for any signed-in account; shops left out are
//                                 named in X-Missing-Shops; see ProofDownload
//   GET /ws (WebSocket)           the page's feed; 401 when not signed in, 403 for another
//                                 origin
// A Host header that names no name of this machine gets 421; requests too large or too slow
// are refused by TConnectionGuard before they get here.
class OfficeServer : public TPageServer {
public:
    OfficeServer(OfficeHub& hub, Accounts& accounts, OfficeSessions& sessions, THostNames hosts);

    // Listens through a TConnectionGuard; the port, or 0.
    quint16 Listen(const QHostAddress& address, quint16 port);

    static constexpr int WrongPasswordDelayMs = 1500;
    static constexpr qint64 MaxLoginBody = 2048;
    static qint64 BodyLimit(QByteArrayView method, QByteArrayView path);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void Login(const QHttpServerRequest& request, QTcpSocket* socket);
    void Logout(const QHttpServerRequest& request, QTcpSocket* socket);
    void Session(const QHttpServerRequest& request, QTcpSocket* socket);
    void Proof(const QHttpServerRequest& request, QTcpSocket* socket);
    // The signed-in account's name, or empty; a connection that shows one is kept open.
    std::string SignedIn(const QHttpServerRequest& request, QTcpSocket* socket);
    void NewPage();

    OfficeHub& Hub;
    Accounts& Known;
    OfficeSessions& Sessions;
    LoginLimit Limit;
};
