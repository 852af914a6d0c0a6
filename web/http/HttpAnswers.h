#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHttpServerResponder>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <optional>
#include <span>
#include <utility>
#include <vector>

class QHttpServerRequest;

// What the page servers (the remote's and the office's) answer with and read from requests.
// Every answer carries the same guard headers: nothing of a page may come from elsewhere or be
// framed.

// A request's header by name in any case; empty when it has none.
QByteArray RequestHeader(const QHttpServerRequest& request, const QByteArray& name);

// Whether an Origin header names the host the request was sent to: the only origin the page
// itself has.
bool SameOrigin(const QByteArray& origin, const QByteArray& host);

// Whether the request names an origin other than the page's own; one that names none came from
// no page.
bool ForeignOrigin(const QHttpServerRequest& request);

// Headers written after the guard ones, in this order.
using THeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

// A whole answer with the guard headers.
void Respond(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
             const char* type, const QByteArray& body, const THeaderList& headers = {});

void RespondText(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
                 const QByteArray& text);

// A whole answer written on the socket itself, for an answer that comes after the request's
// responder is gone; the connection closes once it is sent. A socket closed meanwhile is gone.
void AnswerLater(const QPointer<QTcpSocket>& socket, const QByteArray& status,
                 const QByteArray& headers, const QByteArrayList& body);

// The same with a line of plain text.
void AnswerTextLater(const QPointer<QTcpSocket>& socket, const QByteArray& status,
                     const QString& text);

// The same after `delayMs`, while `context` lives: a wrong secret is answered late, so that
// guessing is slow.
void AnswerTextAfter(int delayMs, QObject* context, QTcpSocket* socket, const QByteArray& status,
                     const QString& text);

// A file of a page, built into the program as a Qt resource.
struct TPageAsset {
    const char* Path;
    const char* Resource;
    const char* Type;
};

struct TLoadedAsset {
    const char* Type;
    QByteArray Body;
};

// The asset served at `path`, or nothing when there is none or its resource is missing.
std::optional<TLoadedAsset> LoadAsset(std::span<const TPageAsset> assets, const QString& path);
