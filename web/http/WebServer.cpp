/*
 * Sorts requests into page assets, the sign-in, a session check, a history download and the page's
 * WebSocket, and answers the rest with an error. handleRequest dispatches; where it returns false,
 * missingHandler works out the reason again and words the refusal. An allowed upgrade comes back
 * through newWebSocketConnection to NewPage, which hands the socket to Bridges. Access decides on
 * sessions and PINs for SignedIn and Login, and Guard, which may be null, hears which connections
 * showed a session or became a page. Answers ready within the call go through a responder, later
 * ones to the socket itself.
 */
#include "WebServer.h"

#include "HistoryQuery.h"
#include "HttpAnswers.h"
#include "PageCommand.h"
#include "WebLog.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

using Status = QHttpServerResponder::StatusCode;

// The ":/" paths lie in Qt's resource system, not in the file system.
constexpr TPageAsset Assets[] = {
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/web/app.css", "text/css; charset=utf-8"},
};

// The zone a page asks for; empty for the service web.ini names.
QString ZoneOf(const QUrlQuery& query) {
    // FullyDecoded turns "zone=a%20b" into "a b"; a plus sign stays a plus. A missing key gives an
    // empty string.
    return query.queryItemValue(QStringLiteral("zone"), QUrl::FullyDecoded);
}

// Any non-empty Upgrade header counts, whatever protocol it names, so such a request is judged by
// the page's rules and never reaches the ordinary routes.
bool IsUpgrade(const QHttpServerRequest& request) {
    return !RequestHeader(request, "Upgrade").isEmpty();
}

} // namespace

// Both references are kept, so the bridges and the access object must outlive the server.
TWebServer::TWebServer(TZoneBridges& bridges, TAccess& access, THostNames hosts,
                       QHostAddress trustedProxy)
    : TPageServer(std::move(hosts)), Bridges(bridges), Access(access),
      TrustedProxy(std::move(trustedProxy)) {
    // The signal carries no socket; NewPage fetches it from the server's queue.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] { NewPage(); });
}

quint16 TWebServer::Listen(const QHostAddress& address, quint16 port,
                           TConnectionGuard::Limits limits) {
    return ListenGuarded(address, port, limits, &TWebServer::BodyLimit, TrustedProxy);
}

qint64 TWebServer::BodyLimit(QByteArrayView method, QByteArrayView path) {
    // The comparison is exact, so "/login/" or a GET of "/login" gets 0. A new route that takes a
    // body needs its limit here as well.
    return method == "POST" && path == "/login" ? MaxLoginBody : 0;
}

// The order of the checks picks the answer: a foreign origin is Foreign even without a session, so
// it gets 403 rather than 401, and SignedIn is not asked, so Guard hears nothing of that
// connection.
TWebServer::PageVerdict TWebServer::MayOpenPage(const QHttpServerRequest& request,
                                                QTcpSocket* socket) {
    // Browsers let a page open a WebSocket to another origin, so Origin has to be held against
    // Host here. An upgrade to a path other than /ws ends in the same verdict.
    if (request.url().path() != QLatin1String("/ws") ||
        !SameOrigin(RequestHeader(request, "Origin"), RequestHeader(request, "Host")))
        return PageVerdict::Foreign;
    if (!SignedIn(request, socket))
        return PageVerdict::SignIn;
    return PageVerdict::Allowed;
}

bool TWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    // An upgrade goes ahead only when this answers true without writing anything; a refused
    // one reaches missingHandler, which says why before the connection closes.
    if (IsUpgrade(request)) {
        // The host is checked first: a foreign name is turned down before its cookie is looked at.
        if (!HostAllowed(request, socket) || MayOpenPage(request, socket) != PageVerdict::Allowed)
            return false;
        // This is the last moment to tell Guard: after true the connection belongs to the
        // WebSocket and brings no more requests here.
        if (Guard)
            Guard->BecamePage(socket);
        return true;
    }
    // Stands before every route below, so a foreign Host gets neither the assets nor the sign-in.
    if (RefusedHost(request, socket))
        return true;
    if (request.method() == QHttpServerRequest::Method::Post && path == QLatin1String("/login")) {
        Login(request, socket);
        return true;
    }
    // A HEAD, a PUT or a POST to another path ends here and gets 404 from missingHandler.
    if (request.method() != QHttpServerRequest::Method::Get)
        return false;
    if (path == QLatin1String("/session")) {
        Session(request, socket);
        return true;
    }
    if (path == QLatin1String("/history.csv")) {
        History(request, socket);
        return true;
    }
    // Assets need no session, so the page can load before anyone has signed in.
    if (const auto asset = LoadAsset(Assets, path)) {
        auto responder = makeResponder(request, socket);
        Respond(responder, Status::Ok, asset->Type, asset->Body);
        return true;
    }
    return false;
}

// Gets plain requests without a route and the upgrades handleRequest turned down. That method
// returns only a bool, so the checks run again here in the same order: host, then path and origin,
// then session.
void TWebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    if (!IsUpgrade(request)) {
        RespondText(responder, Status::NotFound, "нет такой страницы\n");
        return;
    }
    // handleRequest logged a foreign name already.
    if (!Hosts.Allows(RequestHeader(request, "Host"), socket->localAddress())) {
        RespondText(responder, Status::MisdirectedRequest, "этот адрес не знает такого имени\n");
        return;
    }
    if (MayOpenPage(request, socket) == PageVerdict::SignIn) {
        RespondText(responder, Status::Unauthorized, "нужен PIN\n");
        return;
    }
    Refusals.Refused(
        QStringLiteral("origin"),
        QStringLiteral("WebSocket с чужого источника %1 с адреса %2 отклонён")
            .arg(QString::fromUtf8(RequestHeader(request, "Origin")), ClientAddress(request)));
    RespondText(responder, Status::Forbidden, "чужой источник\n");
}

// Has an effect beside its answer: a valid session is reported to Guard on each call.
bool TWebServer::SignedIn(const QHttpServerRequest& request, QTcpSocket* socket) {
    const bool session = Access.ValidSession(
        CookieValue(RequestHeader(request, "Cookie"), SessionCookie), TAccess::Clock::now());
    // Only a real session keeps a connection open while idle: with open=1 anyone is signed in.
    if (session && Guard)
        Guard->SessionShown(socket);
    // Access.Open() is asked last on purpose: tested first, it would skip the cookie, and Guard
    // would miss real sessions when open=1.
    return session || Access.Open();
}

// The result goes to the log and, with the PIN, to Access.TryPin, so a client must not be able to
// choose it.
QString TWebServer::ClientAddress(const QHttpServerRequest& request) const {
    const QHostAddress peer = request.remoteAddress();
    // A dual-stack socket reports an IPv4 peer in its "::ffff:" form; TolerantConversion lets that
    // equal the plain IPv4 address of the settings.
    if (TrustedProxy.isNull() || !peer.isEqual(TrustedProxy, QHostAddress::TolerantConversion))
        return AddressText(peer);
    // The proxy appends the address it saw last; what stands before it, the browser wrote.
    const QByteArrayList hops = RequestHeader(request, "X-Forwarded-For").split(',');
    // split() gives at least one item even for an empty header, so back() is valid. From "a, b" it
    // takes " b", trimmed to "b". An entry that does not parse as a bare address gives a null one,
    // and the proxy's own address stands in.
    const QHostAddress client(QString::fromLatin1(hops.back().trimmed()));
    return client.isNull() ? AddressText(peer) : AddressText(client);
}

void TWebServer::Session(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    // With open=1 this holds without a cookie too, so the answer is 204 for everyone.
    if (SignedIn(request, socket)) {
        Respond(responder, Status::NoContent, "text/plain; charset=utf-8", {});
        return;
    }
    RespondText(responder, Status::Unauthorized, "нужен PIN\n");
}

// Origin, session and query are checked before the service is troubled, and each refusal is
// answered at once. Once the download has started, the answer is the callback's job.
void TWebServer::History(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (ForeignOrigin(request)) {
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::Forbidden, "чужой источник\n");
        return;
    }
    if (!SignedIn(request, socket)) {
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::Unauthorized, "нужен PIN\n");
        return;
    }
    THistoryQuery query;
    const QString zone = ZoneOf(request.query());
    // A Refusal thrown here becomes a 400 with its own text, and a bad range or zone never starts
    // a download.
    try {
        query = ReadHistoryQuery(request.query());
        Bridges.CheckZone(zone);
    } catch (const Refusal& refusal) {
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::BadRequest, refusal.Text().toUtf8() + "\n");
        return;
    }
    // Worked out now, because the request is valid only during this call and the callback may run
    // later.
    const QString address = ClientAddress(request);
    // The browser may hang up while the history is still arriving; the QPointer then turns null
    // instead of dangling.
    QPointer<QTcpSocket> later(socket);
    // The callback captures copies and no "this", so it does not touch the server when it runs.
    const bool started = Bridges.DownloadHistory(
        zone, query.Argument, [later, address, query](THistoryDownload::Result result) {
            using Kind = THistoryDownload::Result::Kind;
            switch (result.Outcome) {
            case Kind::Csv:
                WebLog(QStringLiteral("страница %1: история %2 выгружена, %3 байт")
                           .arg(address, QString::fromStdString(query.Argument))
                           .arg(result.Bytes));
                // The headers are passed as raw text here, so each line has to bring its own CRLF.
                AnswerLater(later, "200 OK",
                            "Content-Type: text/csv; charset=utf-8\r\n"
                            "Content-Disposition: attachment; filename=\"" +
                                query.FileName.toLatin1() + "\"\r\n",
                            result.Csv);
                return;
            case Kind::Refused:
                // The range was checked here first: what the service still refuses is its fault.
                AnswerTextLater(later, "502 Bad Gateway",
                                QStringLiteral("служба отказала: ") + result.Reason);
                return;
            // The shift turns bytes into whole MiB: 8388608 would be shown as 8.
            case Kind::TooLarge:
                AnswerTextLater(
                    later, "400 Bad Request",
                    QStringLiteral("история этих дней больше %1 МиБ: выберите меньше дней")
                        .arg(THistoryDownload::MaxBytes >> 20));
                return;
            case Kind::Unavailable:
                AnswerTextLater(later, "503 Service Unavailable",
                                QStringLiteral("нет подключения к службе, история не выгружена"));
                return;
            case Kind::Incomplete:
                AnswerTextLater(later, "502 Bad Gateway",
                                QStringLiteral("история пришла не целиком, попробуйте ещё раз"));
                return;
            case Kind::Silent:
                AnswerTextLater(later, "502 Bad Gateway",
                                QStringLiteral("служба не ответила на запрос истории"));
                return;
            }
        });
    // The callback must not run after a false, or the request would be answered twice.
    if (!started) {
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::ServiceUnavailable,
                    "история уже выгружается, попробуйте чуть позже\n");
    }
}

void TWebServer::Login(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    // Checked before the PIN is tried, so a page of another origin cannot use up attempts.
    if (ForeignOrigin(request)) {
        RespondText(responder, Status::Forbidden, "чужой источник\n");
        return;
    }
    const QString address = ClientAddress(request);
    // A form body writes a blank as "+", which QUrlQuery would keep as a plus sign.
    QByteArray body = request.body();
    // Has to come before the percent decoding: "1+2" becomes "1 2", while a plus the user typed
    // arrives as "%2B" and survives.
    body.replace('+', ' ');
    const QByteArray pin = QUrlQuery(QString::fromUtf8(body))
                               .queryItemValue(QStringLiteral("pin"), QUrl::FullyDecoded)
                               .toUtf8();
    // One instant serves the PIN check, both cookies and the Retry-After, so they agree with each
    // other.
    const auto now = TAccess::Clock::now();
    // With open=1 whatever was sent is granted and TryPin is not called, so no attempt is judged.
    const auto verdict =
        Access.Open()
            ? TAccess::Verdict::Granted
            : Access.TryPin(address, pin,
                            CookieValue(RequestHeader(request, "Cookie"), DeviceCookie), now);
    switch (verdict) {
    case TAccess::Verdict::Granted: {
        WebLog(QStringLiteral("вход с адреса %1").arg(address));
        // This request came in before its session existed, so the new one is reported here. With
        // open=1 it is left out, as nobody proved a PIN.
        if (Guard && !Access.Open())
            Guard->SessionShown(socket);
        // Max-Age counts whole seconds: a lifetime of 12 hours would give 43200. The parameter is
        // auto so that the two lifetimes may differ in type.
        const auto seconds = [](auto lifetime) {
            return QByteArray::number(
                qlonglong(std::chrono::duration_cast<std::chrono::seconds>(lifetime).count()));
        };
        // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps browsers from sending
        // it with requests that other sites start.
        THeaderList cookies{{"Set-Cookie", QByteArray(SessionCookie) + "=" +
                                               Access.NewSession(now) +
                                               "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                               seconds(TAccess::SessionLifetime)}};
        // Path=/login makes the browser send this cookie with the sign-in only, where TryPin gets
        // it.
        if (!Access.Open())
            cookies.emplace_back("Set-Cookie", QByteArray(DeviceCookie) + "=" +
                                                   Access.NewDevice(now) +
                                                   "; Path=/login; HttpOnly; SameSite=Strict; "
                                                   "Max-Age=" +
                                                   seconds(TAccess::DeviceLifetime));
        Respond(responder, Status::NoContent, "text/plain; charset=utf-8", {}, cookies);
        return;
    }
    case TAccess::Verdict::Locked:
        Refusals.Refused(
            QStringLiteral("locked"),
            QStringLiteral("вход с адреса %1 отклонён: слишком много попыток").arg(address));
        RespondText(responder, Status::TooManyRequests,
                    "слишком много попыток, подождите 10 минут\n");
        return;
    case TAccess::Verdict::Busy: {
        Refusals.Refused(QStringLiteral("busy"),
                         QStringLiteral("вход с адреса %1 отклонён без проверки: за минуту "
                                        "больше %2 неверных PIN со всех адресов")
                             .arg(address)
                             .arg(TAccess::MaxFailuresPerMinute));
        // Rounded up, so a client that obeys does not return too early: 12.3 s gives 13. The max()
        // below turns zero or a negative rest into 1.
        const auto wait = std::chrono::ceil<std::chrono::seconds>(Access.BusyUntil() - now);
        Respond(
            responder, Status::TooManyRequests, "text/plain; charset=utf-8",
            "пульт сейчас не проверяет PIN с новых устройств: слишком много "
            "неверных попыток. Подождите минуту\n",
            {{"Retry-After", QByteArray::number(qlonglong(std::max<long long>(wait.count(), 1)))}});
        return;
    }
    // The only verdict that leaves the switch; the others have answered and returned.
    case TAccess::Verdict::Wrong:
        break;
    }
    Refusals.Refused(QStringLiteral("wrong-pin"),
                     QStringLiteral("неверный PIN с адреса %1").arg(address));
    // The answer comes later, on the socket itself: the responder does not outlive this call.
    // A socket that closes meanwhile is simply gone.
    AnswerTextAfter(WrongPinDelayMs, this, socket, "403 Forbidden", QStringLiteral("неверный PIN"));
}

// Several sockets may wait at one signal, so the queue is emptied; a signal that finds it empty
// does nothing.
void TWebServer::NewPage() {
    // Only upgrades that MayOpenPage() allowed get here.
    while (hasPendingWebSocketConnections()) {
        auto page = nextPendingWebSocketConnection();
        // Read before the move below, which leaves page empty.
        const QString zone = ZoneOf(QUrlQuery(page->requestUrl()));
        Bridges.AddPage(std::move(page), zone);
    }
}
