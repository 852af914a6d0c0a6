#pragma once

#include "ChildProgram.h"
#include "TempDir.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WebTest {

using namespace std::chrono_literals;

// The Qt application the sockets of a test need; made once.
void EnsureApplication();

// Runs Qt's events until `condition` holds or the deadline passes.
bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// The built web remote: $SONVEX_WEB, or web/SonvexWeb of this test's build tree.
std::string WebExecutable();

// SonvexWeb on a free port in an application directory of its own, its "web.ini" holding the
// service's port and `settings` (lines of section MAIN, CR LF each).
class Remote {
public:
    Remote(std::uint16_t servicePort, const std::string& settings);

    QUrl Url(const QString& path) const;
    QString Origin() const;

    TestSupport::TempDir Dir;
    std::uint16_t Port;
    std::unique_ptr<TestSupport::ChildProgram> Process;
};

// One HTTP exchange.
struct Answer {
    int Status = 0;
    QByteArray Body;
    QByteArray SetCookie;
    QByteArray ContentType;
    QByteArray Disposition; // Content-Disposition
    std::chrono::milliseconds Took{0};
};

Answer Get(const QUrl& url, const QByteArray& cookie = {}, const QByteArray& origin = {});
Answer Post(const QUrl& url, const QByteArray& body, const QByteArray& origin = {});

// Signs in with the PIN and hands back the "name=value" of the session cookie.
QByteArray SignIn(const Remote& remote, const QByteArray& pin);

// A page's WebSocket, as a browser on `origin` with `cookie` opens it.
class Page {
public:
    Page(const Remote& remote, const QByteArray& cookie, const QString& origin = {});

    bool WaitOpen(std::chrono::milliseconds timeout = 10s);
    bool Open() const;
    // Whether the handshake was refused or the socket closed.
    bool WaitGone(std::chrono::milliseconds timeout = 10s);

    void Send(const QJsonObject& command);
    void SendText(const QString& text);

    // Waits for a service line passed to this page since the last Forget().
    bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout = 10s);
    // Waits for a message of kind `t`; the last one is kept in Last.
    bool WaitFor(const QString& kind, std::chrono::milliseconds timeout = 10s);
    void Forget();

    std::vector<std::string> Lines;
    std::vector<QJsonObject> Messages;
    QJsonObject Last;

private:
    std::unique_ptr<QWebSocket> Socket;
    bool Gone = false;
};

} // namespace WebTest
