/*
 * Reads request headers, checks where a request came from and writes answers by two routes.
 * Respond goes through Qt's responder while the request is being handled; AnswerLater writes raw
 * HTTP on the socket for answers that come afterwards, and the text variants build on these two.
 * LoadAsset finds a page's file in a table and reads it whole.
 */
#include "HttpAnswers.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QTimer>

namespace {

// Nothing is allowed by default, and what is opened is opened to the page's own origin only.
// Inline scripts and styles are therefore blocked as well: pages must load them as separate files.
constexpr const char* Policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

qsizetype Length(const QByteArrayList& pieces) {
    qsizetype length = 0;
    for (const QByteArray& piece : pieces)
        length += piece.size();
    return length;
}

} // namespace

QByteArray RequestHeader(const QHttpServerRequest& request, const QByteArray& name) {
    // The first match wins when a header is repeated.
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool SameOrigin(const QByteArray& origin, const QByteArray& host) {
    // https: the page reached through a TLS proxy that passes the Host header on.
    return !host.isEmpty() && (origin == "http://" + host || origin == "https://" + host);
}

bool ForeignOrigin(const QHttpServerRequest& request) {
    const QByteArray origin = RequestHeader(request, "Origin");
    return !origin.isEmpty() && !SameOrigin(origin, RequestHeader(request, "Host"));
}

void Respond(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
             const char* type, const QByteArray& body, const THeaderList& headers) {
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Cache-Control", "no-cache");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Content-Security-Policy", Policy);
    // Callers' headers are added to the ones above, not put in their place, so a name already
    // written would be sent twice.
    for (const auto& [name, value] : headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(body);
}

void RespondText(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
                 const QByteArray& text) {
    Respond(responder, status, "text/plain; charset=utf-8", text);
}

// The `headers` must be complete lines, each ending in CRLF, because Content-Length is appended
// directly behind them.
void AnswerLater(const QPointer<QTcpSocket>& socket, const QByteArray& status,
                 const QByteArray& headers, const QByteArrayList& body) {
    if (!socket)
        return;
    // The length is summed over all pieces before the first is written, since the header goes out
    // ahead of the body.
    socket->write("HTTP/1.1 " + status +
                  "\r\n"
                  "Cache-Control: no-cache\r\n"
                  "X-Content-Type-Options: nosniff\r\n"
                  "Referrer-Policy: no-referrer\r\n"
                  "Connection: close\r\n" +
                  headers + "Content-Length: " + QByteArray::number(Length(body)) + "\r\n\r\n");
    // Each piece is shared with the socket's buffer, not copied.
    for (const QByteArray& piece : body)
        socket->write(piece);
    // Closes only after the buffered bytes have been sent, so the answer is not cut short.
    socket->disconnectFromHost();
}

void AnswerTextLater(const QPointer<QTcpSocket>& socket, const QByteArray& status,
                     const QString& text) {
    // The text is encoded before its length is taken, so Content-Length counts bytes: three
    // Cyrillic letters and the line feed make 7.
    AnswerLater(socket, status, "Content-Type: text/plain; charset=utf-8\r\n",
                {text.toUtf8() + "\n"});
}

void AnswerTextAfter(int delayMs, QObject* context, QTcpSocket* socket, const QByteArray& status,
                     const QString& text) {
    // The lambda holds a QPointer because the socket may be deleted during the delay; AnswerLater
    // then finds it null and does nothing.
    QTimer::singleShot(delayMs, context, [later = QPointer<QTcpSocket>(socket), status, text] {
        AnswerTextLater(later, status, text);
    });
}

std::optional<TLoadedAsset> LoadAsset(std::span<const TPageAsset> assets, const QString& path) {
    for (const TPageAsset& asset : assets) {
        // Paths must match exactly, and the first match decides: if its resource cannot be opened,
        // later entries are not tried.
        if (path != QLatin1String(asset.Path))
            continue;
        QFile file(QString::fromLatin1(asset.Resource));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return TLoadedAsset{asset.Type, file.readAll()};
    }
    return std::nullopt;
}
