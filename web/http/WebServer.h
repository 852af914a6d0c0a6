#pragma once

#include "Access.h"
#include "PageServer.h"
#include "ZoneBridges.h"

#include <QByteArray>
#include <QHostAddress>

// The remote's HTTP side: its page and assets, the PIN sign-in and the WebSocket of signed-in
// pages from the page's own origin. Nothing else is served.
//
//   GET /, /app.js, /app.css   the page
//   POST /login  pin=...       204, a session cookie and a device cookie; a wrong PIN gets
//                              403 after a pause, too many wrong ones 429
//   GET /session               204 when signed in, else 401
//   GET /history.csv?from=YYYY-MM-DD&to=YYYY-MM-DD[&zone=NAME]
//                              the play history of those days (both or neither: today) as
//                              CSV, from a service connection of its own; 401 when not signed
//                              in, 400 for a range that is refused, 503 when the service is
//                              away, 502 when its answer is no whole history
//   GET /ws[?zone=NAME] (WebSocket)
//                              the bridge of that zone (TZoneBridges); refused with 401 when not
//                              signed in, 403 for another origin
// A Host header that names no name of this machine gets 421, in every mode; requests too large
// or too slow are refused by TConnectionGuard before they get here.
class TWebServer : public TPageServer {
public:
    // X-Forwarded-For is believed only from `trustedProxy` (null: from nobody).
    TWebServer(TZoneBridges& bridges, TAccess& access, THostNames hosts, QHostAddress trustedProxy);

    // Listens on the address through a TConnectionGuard with these limits; the port, or 0.
    quint16 Listen(const QHostAddress& address, quint16 port, TConnectionGuard::Limits limits);

    // How long a wrong PIN waits for its answer.
    static constexpr int WrongPinDelayMs = 1500;
    // The largest sign-in form: "pin=" and a PIN, escaped as a form escapes it.
    static constexpr qint64 MaxLoginBody = 1024;
    // The body a request may have: only the sign-in has one.
    static qint64 BodyLimit(QByteArrayView method, QByteArrayView path);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    enum class PageVerdict { Allowed, SignIn, Foreign };
    PageVerdict MayOpenPage(const QHttpServerRequest& request, QTcpSocket* socket);
    void Login(const QHttpServerRequest& request, QTcpSocket* socket);
    void Session(const QHttpServerRequest& request, QTcpSocket* socket);
    void History(const QHttpServerRequest& request, QTcpSocket* socket);
    // Whether the request carries a valid session; a connection that does is kept open.
    bool SignedIn(const QHttpServerRequest& request, QTcpSocket* socket);
    // The browser's address: the proxy's last X-Forwarded-For entry from the trusted proxy.
    QString ClientAddress(const QHttpServerRequest& request) const override;
    void NewPage();

    TZoneBridges& Bridges;
    TAccess& Access;
    QHostAddress TrustedProxy;
};
