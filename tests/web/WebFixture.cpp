/*
 * Runs the web remote as a child process and talks to it in three ways: through Qt's HTTP client,
 * over a plain blocking socket and as a WebSocket page. The Qt side shares one application object
 * and makes progress only while Pump turns the event loop, so replies and page messages arrive on
 * the test's own thread and need no locks. RawConnection uses poll instead and needs no event
 * loop. A test usually builds a Remote, takes a cookie from SignIn and hands both to a Page, then
 * waits for lines or messages.
 */
#include "WebFixture.h"

#include "LineClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace WebTest {

void EnsureApplication() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so all of
    // these are static.
    static int argc = 1;
    static char name[] = "web-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout.
bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    EnsureApplication();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Events run for about 10 ms, then the condition is tested again; the timer ends the loop
        // even when nothing arrives.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

std::string WebExecutable() {
    if (const char* path = std::getenv("SONVEX_WEB"); path && *path)
        return path;
    // From /b/tests/web/T the three parents lead to /b, which gives /b/web/SonvexWeb. An unset or
    // empty SONVEX_WEB leads here.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "web" / "SonvexWeb").string();
}

// Relies on the order of the members: Dir is declared before ZonesRoot, which uses it, and before
// Process, so the program's object is destroyed before the directory is.
Remote::Remote(std::uint16_t servicePort, const std::string& settings, const std::string& zonesRoot)
    : Port(TestSupport::FreePort()), ZonesRoot(zonesRoot.empty() ? Dir / "zones" : zonesRoot) {
    TestSupport::WriteFile(Dir / "web.ini",
                           "[MAIN]\r\nhost=127.0.0.1\r\nport=" + std::to_string(servicePort) +
                               "\r\nlisten=127.0.0.1\r\nlistenport=" + std::to_string(Port) +
                               "\r\n" + settings);
    Start();
}

void Remote::Start() {
    // The assignment destroys the old object only after the new one has been made, so a previous
    // program must have ended by now or both would want the same port. Restart waits for that.
    Process = std::make_unique<TestSupport::ChildProgram>(
        std::vector<std::string>{WebExecutable(), "--dir", Dir.Path()},
        std::map<std::string, std::string>{{"NOTIFY_SOCKET", ""}, {"SONVEX_ZONES", ZonesRoot}});
}

void Remote::Restart() {
    Process->Signal(SIGTERM);
    Process->Wait(30s);
    Start();
}

// The path follows the port directly and so must begin with a slash.
QUrl Remote::Url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(path));
}

QString Remote::Origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(Port);
}

namespace {

// The null pointer, not an empty body, selects GET: a pointer to an empty array still posts.
Answer Exchange(QNetworkRequest request, const QByteArray* body) {
    EnsureApplication();
    QNetworkAccessManager manager;
    const auto start = std::chrono::steady_clock::now();
    // Declared after the manager so that it is destroyed first. The manager is the reply's parent
    // and would otherwise delete it as well.
    std::unique_ptr<QNetworkReply> reply(body ? manager.post(request, *body)
                                              : manager.get(request));
    Pump([&] { return reply->isFinished(); }, 30s);
    Answer answer;
    // Includes Pump's step, so it can exceed the true time by about 10 ms.
    answer.Took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Without an HTTP answer the attribute is absent and this gives 0.
    answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.Body = reply->readAll();
    answer.SetCookie = reply->rawHeader("Set-Cookie");
    answer.ContentType = reply->rawHeader("Content-Type");
    answer.Disposition = reply->rawHeader("Content-Disposition");
    return answer;
}

} // namespace

Answer Get(const QUrl& url, const QByteArray& cookie, const QByteArray& origin) {
    QNetworkRequest request(url);
    if (!cookie.isEmpty())
        request.setRawHeader("Cookie", cookie);
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin);
    return Exchange(request, nullptr);
}

Answer Post(const QUrl& url, const QByteArray& body, const QByteArray& origin) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin);
    return Exchange(request, &body);
}

// The PIN goes into the form as written, without percent-encoding. Any status but 204 gives an
// empty cookie, which Get and Page then leave out of their requests.
QByteArray SignIn(const Remote& remote, const QByteArray& pin) {
    const Answer answer = Post(remote.Url("/login"), "pin=" + pin, remote.Origin().toUtf8());
    if (answer.Status != 204)
        return {};
    // Keeps what a browser would send back: "name=abc; Path=/" becomes "name=abc".
    return answer.SetCookie.left(answer.SetCookie.indexOf(';'));
}

RawConnection::RawConnection(std::uint16_t port, const char* source, int receiveBuffer) {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because TCP agrees on its window scaling during the handshake.
    if (receiveBuffer > 0)
        ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The port stays 0, so the kernel picks a free one on the chosen source address.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(Fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("cannot connect from " + std::string(source));
}

RawConnection::~RawConnection() {
    ::close(Fd);
}

// Also gives up with false when the socket has no room for 10 s. That limit starts anew with each
// round, so a slow but steady reader can take longer in total.
bool RawConnection::Send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        pollfd ready{Fd, POLLOUT, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test. MSG_DONTWAIT takes what fits now, and the loop sends the rest.
        const auto written = ::send(Fd, bytes.constData() + sent, std::size_t(bytes.size() - sent),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno != EAGAIN)
            return false;
        if (written > 0)
            sent += written;
    }
    return true;
}

QByteArray RawConnection::ReadAll(std::chrono::milliseconds timeout) {
    WaitClosed(timeout);
    return Got;
}

// Got is never emptied, so this judges the first answer of the connection. Once that is whole, a
// later call returns at once; use ReadAnswers for the following ones.
QByteArray RawConnection::ReadAnswer(std::chrono::milliseconds timeout) {
    const auto whole = [this] {
        const qsizetype end = Got.indexOf("\r\n\r\n");
        // With the blank line at 40 and a length of 5, 49 bytes are needed. A missing
        // Content-Length counts as 0, so the header alone is then enough.
        return end >= 0 && Got.size() >= end + 4 + HeaderOf(Got, "Content-Length").toLongLong();
    };
    Read(timeout, whole);
    return Got;
}

// The count is a total since the connection opened, not the number of new answers, and the last
// one may still lack its body.
QByteArray RawConnection::ReadAnswers(int count, std::chrono::milliseconds timeout) {
    Read(timeout, [&] { return Got.count("HTTP/1.1 ") >= count; });
    return Got;
}

bool RawConnection::WaitClosed(std::chrono::milliseconds timeout) {
    // The condition never holds, so true can only mean closed or reset.
    return Read(timeout, [] { return false; });
}

bool RawConnection::Read(std::chrono::milliseconds timeout, const std::function<bool()>& enough) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!enough()) {
        // May be negative once the deadline has passed. It is clamped to 0 below because poll
        // takes a negative timeout as waiting forever.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{Fd, POLLIN, 0};
        // A deadline already past still looks once.
        if (::poll(&ready, 1, int(std::max<long long>(left.count(), 0))) <= 0) {
            if (left.count() <= 0)
                return false;
            continue;
        }
        char buffer[65536];
        const auto got = ::recv(Fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return true; // closed, or reset
        Got.append(buffer, got);
    }
    return false;
}

int RawConnection::Status(const QByteArray& answer) {
    if (!answer.startsWith("HTTP/1.1 "))
        return 0;
    // In "HTTP/1.1 204 No Content" the code is the three characters from position 9.
    return answer.mid(9, 3).toInt();
}

QByteArray RawConnection::HeaderOf(const QByteArray& answer, const QByteArray& name) {
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // from the value.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray RawExchange(std::uint16_t port, const QByteArray& request, const char* source) {
    RawConnection connection(port, source);
    connection.Send(request);
    return connection.ReadAnswer();
}

// The handlers hold this page's address, so a Page must stay where it was built. They are
// connected before the socket opens, so no early event is missed.
Page::Page(const Remote& remote, const QByteArray& cookie, const QString& origin,
           const QString& query) {
    EnsureApplication();
    Socket = std::make_unique<QWebSocket>(origin.isEmpty() ? remote.Origin() : origin);
    QObject::connect(Socket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        // Text that is no JSON object is kept as an empty object, and a message without an "l"
        // array adds no lines.
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        Messages.push_back(message);
        for (const auto& line : message.value("l").toArray())
            Lines.push_back(line.toString().toStdString());
    });
    QObject::connect(Socket.get(), &QWebSocket::disconnected, [this] { Gone = true; });
    // A failed connection need not report a disconnect, so an error also marks the page as gone.
    // QOverload picks the signal from the getter of the same name.
    QObject::connect(Socket.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     [this](QAbstractSocket::SocketError) { Gone = true; });
    QUrl url = remote.Url("/ws");
    url.setScheme("ws");
    if (!query.isEmpty())
        url.setQuery(query);
    QNetworkRequest request(url);
    if (!cookie.isEmpty())
        request.setRawHeader("Cookie", cookie);
    Socket->open(request);
}

bool Page::WaitOpen(std::chrono::milliseconds timeout) {
    // Gone ends the wait early on a refusal; the second Open() then turns that into false.
    return Pump([this] { return Open() || Gone; }, timeout) && Open();
}

bool Page::Open() const {
    return Socket->state() == QAbstractSocket::ConnectedState;
}

bool Page::WaitGone(std::chrono::milliseconds timeout) {
    return Pump([this] { return Gone; }, timeout);
}

void Page::Send(const QJsonObject& command) {
    SendText(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
}

void Page::SendText(const QString& text) {
    Socket->sendTextMessage(text);
    // Pushes the message towards the socket now, without waiting for the next turn of the event
    // loop.
    Socket->flush();
}

bool Page::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    // A line found stays in Lines and satisfies the next wait as well, until Forget().
    return Pump([&] { return std::find(Lines.begin(), Lines.end(), line) != Lines.end(); },
                timeout);
}

bool Page::WaitFor(const QString& kind, std::chrono::milliseconds timeout) {
    // Kept across Pump's rounds, so each message is examined once.
    std::size_t seen = 0;
    return Pump(
        [&] {
            for (; seen < Messages.size(); ++seen)
                if (Messages[seen].value("t").toString() == kind) {
                    Last = Messages[seen];
                    // Drops the match and everything before it: with a, b, c and a wait for b,
                    // Last is b and only c remains. A wait that times out removes nothing.
                    Messages.erase(Messages.begin(), Messages.begin() + seen + 1);
                    return true;
                }
            return false;
        },
        timeout);
}

// Last is left as it was, so it still holds the message of the latest successful WaitFor.
void Page::Forget() {
    Lines.clear();
    Messages.clear();
}

} // namespace WebTest
