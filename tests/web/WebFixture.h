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
// service's port and `settings` (lines of section MAIN, CR LF each), with the zones under
// `zonesRoot` (by default a directory that does not exist: the machine's own zones never count).
class Remote {
public:
    Remote(std::uint16_t servicePort, const std::string& settings,
           const std::string& zonesRoot = {});

    QUrl Url(const QString& path) const;
    QString Origin() const;
    // Stops the program (SIGTERM) and starts it again on the same port and directory.
    void Restart();

    TestSupport::TempDir Dir;
    std::uint16_t Port;
    std::string ZonesRoot;
    std::unique_ptr<TestSupport::ChildProgram> Process;

private:
    void Start();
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

// An HTTP connection on a plain socket from `source` (any 127.x.y.z: the same machine, seen as
// another address), for requests no well-behaved client would send.
class RawConnection {
public:
    // `receiveBuffer` bytes of the kernel's buffer for what arrives, or its default.
    RawConnection(std::uint16_t port, const char* source = "127.0.0.1", int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends what it can of `bytes`; false once the remote has closed or reset the connection.
    bool Send(const QByteArray& bytes);
    // Reads until the remote closes, or the deadline; all that came.
    QByteArray ReadAll(std::chrono::milliseconds timeout = 30s);
    // Reads until a whole answer (by its Content-Length) has come, the remote closes, or the
    // deadline; all that came.
    QByteArray ReadAnswer(std::chrono::milliseconds timeout = 30s);
    // Reads until `count` answers have begun to come, the remote closes, or the deadline.
    QByteArray ReadAnswers(int count, std::chrono::milliseconds timeout = 30s);
    // Whether the remote has closed (or reset) the connection within the deadline.
    bool WaitClosed(std::chrono::milliseconds timeout = 30s);
    // The status of the answer read, or 0.
    static int Status(const QByteArray& answer);
    // The value of the first header `name` of an answer.
    static QByteArray HeaderOf(const QByteArray& answer, const QByteArray& name);

private:
    // Reads until `enough` holds (false) or the remote closes (true), or the deadline (false).
    bool Read(std::chrono::milliseconds timeout, const std::function<bool()>& enough);

    int Fd = -1;
    QByteArray Got;
};

// A whole request from `source` and its answer.
QByteArray RawExchange(std::uint16_t port, const QByteArray& request,
                       const char* source = "127.0.0.1");

// A page's WebSocket, as a browser on `origin` with `cookie` opens it.
class Page {
public:
    // `query` goes after "/ws?" as written ("zone=a").
    Page(const Remote& remote, const QByteArray& cookie, const QString& origin = {},
         const QString& query = {});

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
