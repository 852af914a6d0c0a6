#pragma once

#include "Access.h"
#include "Bridge.h"

#include <QAbstractHttpServer>
#include <QByteArray>

// The remote's HTTP side: its page and assets, the PIN sign-in and the WebSocket of signed-in
// pages from the page's own origin. Nothing else is served.
//
//   GET /, /app.js, /app.css   the page
//   POST /login  pin=...       204 and a session cookie; a wrong PIN gets 403 after a pause,
//                              too many wrong ones 429
//   GET /session               204 when signed in, else 401
//   GET /history.csv?from=YYYY-MM-DD&to=YYYY-MM-DD
//                              the play history of those days (both or neither: today) as
//                              CSV, from a service connection of its own; 401 when not signed
//                              in, 400 for a range that is refused, 503 when the service is
//                              away, 502 when its answer is no whole history
//   GET /ws (WebSocket)        the bridge; refused with 401 when not signed in, 403 for
//                              another origin
class TWebServer : public QAbstractHttpServer {
public:
    TWebServer(TBridge& bridge, TAccess& access);

    // How long a wrong PIN waits for its answer.
    static constexpr int WrongPinDelayMs = 1500;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    enum class PageVerdict { Allowed, SignIn, Foreign };
    PageVerdict MayOpenPage(const QHttpServerRequest& request) const;
    void Login(const QHttpServerRequest& request, QTcpSocket* socket);
    void Session(const QHttpServerRequest& request, QTcpSocket* socket);
    void History(const QHttpServerRequest& request, QTcpSocket* socket);
    bool SignedIn(const QHttpServerRequest& request) const;
    void NewPage();

    TBridge& Bridge;
    TAccess& Access;
};

// Whether an Origin header names the host the request was sent to: the only origin the page
// itself has.
bool SameOrigin(const QByteArray& origin, const QByteArray& host);
