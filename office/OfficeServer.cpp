/*
 * Answers the office's HTTP requests and hands accepted WebSocket upgrades to the hub as pages. A
 * plain request passes the Host check first, then goes to a handler by method and path, and what
 * is left over is looked up among the page's files. An upgrade is judged twice: handleRequest
 * decides whether it may go ahead, and NewPage looks the session up again once the WebSocket
 * exists. Login issues the token that SignedIn later finds in the cookie, so the handlers share
 * the session store, the accounts and the connection guard.
 */
#include "OfficeServer.h"

#include "Access.h"
#include "HttpAnswers.h"
#include "WebLog.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <nlohmann/json.hpp>

namespace {

using Status = QHttpServerResponder::StatusCode;

// URL path, Qt resource path and content type. A GET for which LoadAsset finds nothing here ends
// as 404, so a new file of the page needs its own row.
constexpr TPageAsset Assets[] = {
    {"/", ":/office/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/office/app.js", "text/javascript; charset=utf-8"},
    {"/push.js", ":/office/push.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/office/app.css", "text/css; charset=utf-8"},
    {"/alerts.js", ":/office/alerts.js", "text/javascript; charset=utf-8"},
    {"/proof.js", ":/office/proof.js", "text/javascript; charset=utf-8"},
};

// HttpOnly keeps the token from the page's scripts, and SameSite=Strict keeps browsers from
// sending it with requests that another site starts. Login passes 12 hours, which gives
// Max-Age=43200; Logout passes an empty token and zero, and Max-Age=0 makes the browser drop the
// cookie. Path=/ is the same both times, so the second replaces the first.
QByteArray OfficeSessionCookie(const QByteArray& token, std::chrono::seconds lifetime) {
    return QByteArray(OfficeCookie) + "=" + token +
           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
           QByteArray::number(qlonglong(lifetime.count()));
}

} // namespace

OfficeServer::OfficeServer(OfficeHub& hub, Accounts& accounts, OfficeSessions& sessions,
                           THostNames hosts)
    : TPageServer(std::move(hosts)), Hub(hub), Known(accounts), Sessions(sessions) {
    // The signal carries no socket; NewPage takes what is waiting from the server's own queue.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] { NewPage(); });
}

quint16 OfficeServer::Listen(const QHostAddress& address, quint16 port) {
    TConnectionGuard::Limits limits;
    limits.Total = TConnectionGuard::TotalForDescriptorLimit();
    return ListenGuarded(address, port, limits, &OfficeServer::BodyLimit);
}

// Only POST /login may bring a body, of up to 2048 bytes. Everything else gets 0, POST /logout
// included, so a new handler that reads a body needs its case here.
qint64 OfficeServer::BodyLimit(QByteArrayView method, QByteArrayView path) {
    return method == "POST" && path == "/login" ? MaxLoginBody : 0;
}

// An empty name stands for "not signed in", which is what the callers test. The guard hears of the
// connection only after the token proved valid, so an expired or made-up cookie does not count as
// a session shown.
std::string OfficeServer::SignedIn(const QHttpServerRequest& request, QTcpSocket* socket) {
    const auto user = Sessions.User(CookieValue(RequestHeader(request, "Cookie"), OfficeCookie),
                                    OfficeSessions::Clock::now());
    if (!user)
        return {};
    if (Guard)
        Guard->SessionShown(socket);
    return *user;
}

// True means the request is dealt with; false passes it on to missingHandler. Plain requests
// therefore end in true on every path, with an answer written or, for a proof download or a wrong
// password, still to come.
bool OfficeServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    // An upgrade goes ahead only when this answers true without writing anything; a refused
    // one reaches missingHandler, which says why.
    if (!RequestHeader(request, "Upgrade").isEmpty()) {
        // missingHandler repeats these checks in the same order to find the reason for the
        // refusal, so a condition added here needs its answer there too.
        if (!HostAllowed(request, socket) || path != QLatin1String("/ws") ||
            !SameOrigin(RequestHeader(request, "Origin"), RequestHeader(request, "Host")))
            return false;
        const auto user = SignedIn(request, socket);
        if (user.empty())
            return false;
        // The guard is told now, while the TCP socket is still at hand; NewPage no longer has it.
        if (Guard)
            Guard->BecamePage(socket);
        return true;
    }
    // RefusedHost has written the answer itself when it returns true. It stands before all routes,
    // so no handler below runs for a Host that is not ours.
    if (RefusedHost(request, socket))
        return true;
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    if (post && path == QLatin1String("/login")) {
        Login(request, socket);
        return true;
    }
    if (post && path == QLatin1String("/logout")) {
        Logout(request, socket);
        return true;
    }
    if (request.method() == QHttpServerRequest::Method::Get && path == QLatin1String("/session")) {
        Session(request, socket);
        return true;
    }
    if (request.method() == QHttpServerRequest::Method::Get &&
        path == QLatin1String("/proof.csv")) {
        Proof(request, socket);
        return true;
    }
    // The handlers above make their own responders, so this one is made only when none of them
    // took the request.
    auto responder = makeResponder(request, socket);
    // The method is tested before the path: a POST to an unknown path gets 405, not 404, and so
    // does a HEAD for a page that exists.
    if (request.method() != QHttpServerRequest::Method::Get) {
        RespondText(responder, Status::MethodNotAllowed, "такой запрос не принимается\n");
        return true;
    }
    if (const auto asset = LoadAsset(Assets, path)) {
        Respond(responder, Status::Ok, asset->Type, asset->Body);
        return true;
    }
    RespondText(responder, Status::NotFound, "нет такой страницы\n");
    return true;
}

void OfficeServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Only refused upgrades come here.
    auto responder = makeResponder(request, socket);
    // The checks run from the Host to the session, and the last answer follows by elimination:
    // with Host, path and origin in order, only the sign-in can have failed.
    if (!Hosts.Allows(RequestHeader(request, "Host"), socket->localAddress()))
        RespondText(responder, Status::MisdirectedRequest, "этот адрес не знает такого имени\n");
    else if (request.url().path() != QLatin1String("/ws"))
        RespondText(responder, Status::NotFound, "нет такой страницы\n");
    else if (!SameOrigin(RequestHeader(request, "Origin"), RequestHeader(request, "Host")))
        RespondText(responder, Status::Forbidden, "чужой источник\n");
    else
        RespondText(responder, Status::Unauthorized, "нужен вход\n");
}

void OfficeServer::Session(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    const auto user = SignedIn(request, socket);
    // A live session is not enough, since it holds just a name: the role comes from the account,
    // and a name that Known does not find gets the same 401 as no session.
    const auto account = user.empty() ? std::nullopt : Known.Find(user);
    if (!account) {
        RespondText(responder, Status::Unauthorized, "нужен вход\n");
        return;
    }
    const nlohmann::json body{{"user", account->Name}, {"role", RoleWord(account->Kind)}};
    Respond(responder, Status::Ok, "application/json", QByteArray::fromStdString(body.dump()));
}

void OfficeServer::Logout(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    // Without this another site could have a browser post here and sign its user out.
    if (ForeignOrigin(request)) {
        RespondText(responder, Status::Forbidden, "чужой источник\n");
        return;
    }
    // End ignores a token it does not know, so a sign-out without a session, or a second one,
    // still gets 204 and clears the cookie.
    Sessions.End(CookieValue(RequestHeader(request, "Cookie"), OfficeCookie));
    Respond(responder, Status::NoContent, "text/plain; charset=utf-8", {},
            {{"Set-Cookie", OfficeSessionCookie("", std::chrono::seconds(0))}});
}

// The steps run from cheap to costly: origin, attempt limit, accounts file, password. A locked
// address is thus turned away even with the right password. Each branch makes its own responder,
// because the wrong-password answer goes out without one.
void OfficeServer::Login(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (ForeignOrigin(request)) {
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::Forbidden, "чужой источник\n");
        return;
    }
    const QString address = AddressText(request.remoteAddress());
    // A form body writes a blank as "+", which QUrlQuery would keep as a plus sign.
    QByteArray body = request.body();
    body.replace('+', ' ');
    // Percent codes are decoded only when a field is read, after the blanks are restored, so a
    // real plus survives: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c".
    const QUrlQuery form(QString::fromUtf8(body));
    const auto field = [&](const char* name) {
        return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).toStdString();
    };
    const auto user = field("user");
    // Taken once, so that May and Failed work with the same moment however long the password check
    // takes.
    const auto now = LoginLimit::Clock::now();
    // Locked concerns this address alone, Busy the wrong passwords from all addresses together.
    // Both return before the accounts are read, and neither calls Failed.
    switch (Limit.May(address, now)) {
    case LoginLimit::Verdict::Locked: {
        Refusals.Refused(
            QStringLiteral("locked"),
            QStringLiteral("вход с адреса %1 отклонён: слишком много попыток").arg(address));
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::TooManyRequests,
                    "слишком много попыток, подождите 10 минут\n");
        return;
    }
    case LoginLimit::Verdict::Busy: {
        Refusals.Refused(QStringLiteral("busy"),
                         QStringLiteral("вход с адреса %1 отклонён без проверки: слишком много "
                                        "неверных паролей со всех адресов")
                             .arg(address));
        auto responder = makeResponder(request, socket);
        RespondText(responder, Status::TooManyRequests,
                    "слишком много неверных паролей, подождите минуту\n");
        return;
    }
    case LoginLimit::Verdict::Check:
        break;
    }
    // Accounts added meanwhile by --add-user count at once.
    try {
        Known.Load();
    } catch (const AccountError& error) {
        // A failed reload does not stop the sign-in: it is logged, and the password is checked
        // against what Known holds.
        WebLog(QStringLiteral("учётные записи не перечитаны: %1").arg(error.what()));
    }
    const auto account = Known.SignIn(user, field("password"));
    if (account) {
        Limit.Succeeded(address);
        WebLog(QStringLiteral("вход %1 (%2) с адреса %3")
                   .arg(QString::fromStdString(account->Name), RoleWord(account->Kind), address));
        // This request came without a valid session of its own, so the guard learns here what
        // SignedIn tells it for later requests.
        if (Guard)
            Guard->SessionShown(socket);
        auto responder = makeResponder(request, socket);
        // The session is issued under the account's own name, not the text typed in the form.
        // Cookie and session share OfficeSessions::Lifetime, so the browser drops the token at
        // about the time the office stops accepting it.
        Respond(responder, Status::NoContent, "text/plain; charset=utf-8", {},
                {{"Set-Cookie",
                  OfficeSessionCookie(Sessions.Issue(account->Name, OfficeSessions::Clock::now()),
                                      std::chrono::duration_cast<std::chrono::seconds>(
                                          OfficeSessions::Lifetime))}});
        return;
    }
    // The failure is counted before the pause, so further attempts sent during those 1.5 seconds
    // already meet it.
    Limit.Failed(address, now);
    // The name is whatever the client sent, so the log takes at most 64 characters of it. The
    // answer below does not say whether the name or the password was wrong.
    Refusals.Refused(QStringLiteral("wrong-password"),
                     QStringLiteral("неверный пароль для «%1» с адреса %2")
                         .arg(QString::fromStdString(user).left(64), address));
    // The answer comes later, on the socket itself: the responder does not outlive this call.
    AnswerTextAfter(WrongPasswordDelayMs, this, socket, "403 Forbidden",
                    QStringLiteral("неверное имя или пароль"));
}

// Runs on the server's signal and empties the whole queue, so connections that arrived together
// are all taken in one call.
void OfficeServer::NewPage() {
    while (hasPendingWebSocketConnections()) {
        auto socket = nextPendingWebSocketConnection();
        // The upgrade's TCP socket is gone by now; the session's account came with its request.
        const auto cookie = CookieValue(socket->request().rawHeader("Cookie"), OfficeCookie);
        // The session was valid when the upgrade was asked for, but it may have ended or expired
        // since; the hub gets only pages whose token still holds.
        const auto user = Sessions.User(cookie, OfficeSessions::Clock::now());
        if (!user) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            // The smart pointer gives the socket up and deleteLater leaves its deletion to the
            // event loop, instead of destroying it right after close().
            socket.release()->deleteLater();
            continue;
        }
        // Read into a variable first: release() empties the pointer, and the order in which a
        // call's arguments are evaluated is not fixed.
        const QString address = AddressText(socket->peerAddress());
        // The hub takes ownership here, and gets the token rather than the name so that it can
        // tell later whether the session still lasts.
        Hub.AddPage(socket.release(), cookie, address);
    }
}
