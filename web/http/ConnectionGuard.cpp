/*
 * Takes in connections for Qt's HTTP server and limits their number, size and time.
 * incomingConnection() counts a connection before making a socket for it. On each arrival Scan()
 * runs ahead of the server and peeks at the new bytes, answering a bad request itself, and
 * AfterServer() runs behind it and notes what was left unread. Sweep() ends what takes too long.
 * Open and PerAddress must agree, so entries are added only in incomingConnection() and removed
 * only in Forget().
 */
#include "ConnectionGuard.h"

#include "WebLog.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The peer of an accepted descriptor, read before anything is made for it.
QHostAddress PeerOf(qintptr descriptor) {
    // Has room for an address of either family; a failed call gives a null address.
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
}

QByteArray AnswerBytes(const QByteArray& status, const QString& text) {
    // Encoded before its length is taken, as Content-Length counts bytes: "нет" is three letters
    // but six bytes, seven with the line feed.
    const QByteArray body = text.toUtf8() + "\n";
    return "HTTP/1.1 " + status +
           "\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Cache-Control: no-cache\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Connection: close\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TConnectionGuard::TConnectionGuard(Limits limits, TRequestScanner::BodyLimit bodyLimit,
                                   TRefusalLog& log, QObject* parent)
    : QTcpServer(parent), Limit(limits), BodyLimit(std::move(bodyLimit)), Log(log) {
    // A burst of connects waits in the kernel's queue rather than being refused there.
    setListenBacklogSize(1024);
    // Qt stops accepting while this many connections wait to be taken, and its default is 30.
    setMaxPendingConnections(1024);
    // Time limits are checked by the sweep, so a connection can outlast one by about half a
    // second.
    SweepTimer.setInterval(500);
    connect(&SweepTimer, &QTimer::timeout, this, [this] { Sweep(); });
    SweepTimer.start();
}

std::size_t TConnectionGuard::TotalForDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Limits{}.Total;
    // The service link, history downloads, Qt's own descriptors and the log keep some.
    constexpr rlim_t Reserve = 64;
    // A limit of 1024 gives 960. Raising the limit to at least 128 keeps the unsigned subtraction
    // from wrapping around, so the smallest result is 64.
    return static_cast<std::size_t>(std::max<rlim_t>(limit.rlim_cur, 2 * Reserve) - Reserve);
}

// The descriptor belongs to this method until a socket takes it, so each refusal has to close it;
// otherwise refused connections would use up the process's descriptors.
void TConnectionGuard::incomingConnection(qintptr descriptor) {
    const QHostAddress peer = PeerOf(descriptor);
    const QString address = AddressText(peer);
    // The tolerant comparison lets an IPv4 address match its IPv6-mapped form, as a dual-stack
    // listener may report it. A match lifts the limit per address only; the total still holds.
    const bool trusted =
        !Trusted.isNull() && peer.isEqual(Trusted, QHostAddress::TolerantConversion);
    if (!trusted && CountOf(address) >= Limit.PerAddress) {
        Sweep(); // some may have closed since the last look
        if (CountOf(address) >= Limit.PerAddress) {
            ::close(static_cast<int>(descriptor));
            Log.Refused(QStringLiteral("per-address"),
                        QStringLiteral("соединение с адреса %1 закрыто: у него уже %2 соединений")
                            .arg(address)
                            .arg(Limit.PerAddress));
            return;
        }
    }
    if (Open.size() >= Limit.Total && !MakeRoom()) {
        ::close(static_cast<int>(descriptor));
        Log.Refused(QStringLiteral("total"),
                    QStringLiteral("соединение с адреса %1 закрыто: открыто %2 соединений, "
                                   "больше нельзя")
                        .arg(address)
                        .arg(Limit.Total));
        return;
    }
    auto* socket = new QTcpSocket(this);
    // On failure the socket has not taken the descriptor and nothing is counted yet, so closing
    // and deleting undo everything.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        return;
    }
    // Bounds what Qt holds in memory for a socket nobody reads; the rest waits in the kernel and
    // slows the sender.
    socket->setReadBufferSize(ReadBufferBytes);
    Open.emplace(
        socket, Connection{socket, address, TRequestScanner(BodyLimit), Clock::now(), NextOrder++});
    ++PerAddress[address];
    // Connected before Qt's HTTP server connects its own: this sees each new piece first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Scan(socket); });
    // When this signal comes only the QObject part of the socket is left, so Forget() uses the
    // pointer as a key and calls nothing on it.
    connect(socket, &QObject::destroyed, this, [this, socket] { Forget(socket); });
    // Noted before the socket is queued, since the queueing sets off the handler in FollowServer()
    // that reads Fresh.
    Fresh.push_back(socket);
    addPendingConnection(socket);
}

TConnectionGuard* TConnectionGuard::ListenFor(QAbstractHttpServer& server,
                                              const QHostAddress& address, quint16 port,
                                              Limits limits, TRequestScanner::BodyLimit bodyLimit,
                                              TRefusalLog& log, const QHostAddress& trusted) {
    // The server is the parent and deletes the guard with itself; only a failed listen deletes it
    // here.
    auto* guard = new TConnectionGuard(limits, std::move(bodyLimit), log, &server);
    guard->TrustAddress(trusted);
    if (!guard->listen(address, port)) {
        delete guard;
        return nullptr;
    }
    // Has to come before FollowServer(), as Qt calls slots in the order they were connected. The
    // other way round, AfterServer() would count bytes the server is about to read.
    server.bind(guard);
    guard->FollowServer();
    return guard;
}

void TConnectionGuard::FollowServer() {
    // Connected after the server's own handler of new connections, so these run after the
    // server's reading of each arrival.
    connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // The QPointer is null if the socket was deleted meanwhile, and such an entry is passed
        // over.
        for (const QPointer<QTcpSocket>& socket : Fresh)
            if (QTcpSocket* followed = socket)
                connect(followed, &QTcpSocket::readyRead, this,
                        [this, followed] { AfterServer(followed); });
        // Without this the next connection would connect the earlier sockets a second time.
        Fresh.clear();
    });
}

void TConnectionGuard::AfterServer(QTcpSocket* socket) {
    // The server handles one request an arrival and leaves the rest for a later one.
    if (Connection* connection = Find(socket))
        connection->Unread = socket->bytesAvailable();
}

std::size_t TConnectionGuard::CountOf(const QString& address) const {
    const auto found = PerAddress.find(address);
    return found == PerAddress.end() ? 0 : found->second;
}

TConnectionGuard::Connection* TConnectionGuard::Find(QTcpSocket* socket) {
    const auto found = Open.find(socket);
    return found == Open.end() ? nullptr : &found->second;
}

// A session spares the connection the idle limit, the check for unread answers and being closed to
// make room. The limits on a request's size and time still hold.
void TConnectionGuard::SessionShown(QTcpSocket* socket) {
    if (Connection* connection = Find(socket))
        connection->Session = true;
}

void TConnectionGuard::BecamePage(QTcpSocket* socket) {
    if (Connection* connection = Find(socket)) {
        connection->Page = connection->Session = true;
        // The null slot drops both Scan() and AfterServer(), so a page's traffic is no longer read
        // as requests. The socket stays in Open and counts towards the limits.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    }
}

void TConnectionGuard::Scan(QTcpSocket* socket) {
    Connection* connection = Find(socket);
    if (!connection || connection->Page)
        return;
    if (connection->Closing) {
        // Answered already: what still comes is dropped unread by anyone.
        socket->skip(socket->bytesAvailable());
        return;
    }
    if (!connection->Session && socket->bytesToWrite() > MaxUnreadAnswers) {
        // It asks and asks and reads nothing: the answers would pile up here.
        Log.Refused(QStringLiteral("unread"),
                    QStringLiteral("соединение с адреса %1 закрыто: не читает ответы")
                        .arg(connection->Address));
        connection->Closing = true;
        connection->Since = Clock::now();
        // The server's own slot still runs for this arrival but finds nothing to read, so no
        // further answer is made.
        socket->skip(socket->bytesAvailable());
        // Cut once Qt's server is done with this arrival, which it reads after this.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return;
    }
    // What is available beyond what the server left unread last time is new.
    const qint64 available = socket->bytesAvailable();
    // If the server left 300 bytes and 200 more came, 500 are available and the scanner gets the
    // last 200; fed twice, the 300 would be taken for another request. peek() leaves all of it for
    // the server, and the minimum covers fewer bytes than were noted.
    const QByteArray fresh = socket->peek(available).mid(std::min(connection->Unread, available));
    connection->Unread = available;
    // Read before Feed() to tell what this piece changed. One piece can end a request and begin
    // the next, which the count of completed ones shows. A piece that only continues a request
    // leaves Since alone, so sending byte by byte does not stretch RequestTime.
    const bool wasIn = connection->Scanner.InRequest();
    const std::size_t done = connection->Scanner.Completed();
    const auto verdict = connection->Scanner.Feed(fresh);
    if ((!wasIn || connection->Scanner.Completed() != done) && connection->Scanner.InRequest())
        connection->Since = Clock::now(); // a request began
    else if (!connection->Scanner.InRequest() && connection->Scanner.Completed() != done)
        connection->Since = Clock::now(); // idle from now
    const QString from = connection->Address;
    switch (verdict) {
    case TRequestScanner::Verdict::Fine:
        return;
    case TRequestScanner::Verdict::HeaderTooLarge:
        Refuse(*connection, "431 Request Header Fields Too Large",
               QStringLiteral("заголовок запроса длиннее %1 байт")
                   .arg(TRequestScanner::MaxHeaderBytes),
               QStringLiteral("header"));
        return;
    case TRequestScanner::Verdict::BodyTooLarge:
        Refuse(*connection, "413 Content Too Large",
               QStringLiteral("тело запроса больше, чем нужно этому адресу"),
               QStringLiteral("body"));
        return;
    case TRequestScanner::Verdict::LengthRequired:
        Refuse(*connection, "411 Length Required",
               QStringLiteral("тело запроса принимается только с Content-Length"),
               QStringLiteral("length"));
        return;
    case TRequestScanner::Verdict::Malformed:
        Refuse(*connection, "400 Bad Request", QStringLiteral("неверный запрос"),
               QStringLiteral("malformed"));
        return;
    }
}

void TConnectionGuard::Refuse(Connection& connection, const QByteArray& status, const QString& text,
                              const QString& why) {
    // Only the code of the status is logged, such as 431.
    Log.Refused(why, QStringLiteral("запрос с адреса %1 отклонён: %2 (%3)")
                         .arg(connection.Address, text, QString::fromLatin1(status.left(3))));
    QTcpSocket* socket = connection.Socket;
    // Scan() now drops whatever still arrives, and Since counts towards CloseTime, after which
    // Sweep() cuts a peer that has not let the connection close.
    connection.Closing = true;
    connection.Since = Clock::now();
    // Taken from under Qt's parser, so the rest of the request never reaches it.
    socket->skip(socket->bytesAvailable());
    socket->write(AnswerBytes(status, text));
    // Sends what is written before closing, where abort() would lose the answer.
    socket->disconnectFromHost();
}

void TConnectionGuard::Sweep() {
    Log.Flush();
    const auto now = Clock::now();
    // Keys are gathered first and acted on after the loop, because Forget() erases from Open and
    // would spoil the iteration. Those to be answered or closed are looked up again, in case an
    // entry has gone by then.
    std::vector<QTcpSocket*> gone;
    std::vector<QTcpSocket*> timedOut;
    std::vector<QTcpSocket*> idle;
    std::vector<QTcpSocket*> cut;
    for (auto& [key, connection] : Open) {
        // A closed socket may wait a while to be deleted; dropping its entry here frees its place
        // sooner.
        if (!connection.Socket || connection.Socket->state() == QAbstractSocket::UnconnectedState) {
            gone.push_back(key);
            continue;
        }
        if (connection.Page)
            continue;
        // Since holds the start of the closing, of the request or of the idle time, so the stage
        // has to be settled before the matching limit is applied.
        if (connection.Closing) {
            if (now - connection.Since > Limit.CloseTime)
                cut.push_back(key);
        } else if (connection.Scanner.InRequest()) {
            if (now - connection.Since > Limit.RequestTime)
                timedOut.push_back(key);
        } else if (!connection.Session && now - connection.Since > Limit.IdleTime) {
            idle.push_back(key);
        }
    }
    for (QTcpSocket* key : gone)
        Forget(key);
    for (QTcpSocket* key : timedOut)
        if (Connection* connection = Find(key))
            Refuse(*connection, "408 Request Timeout",
                   QStringLiteral("запрос не пришёл целиком за %1 с")
                       .arg(Limit.RequestTime.count() / 1000),
                   QStringLiteral("timeout"));
    for (QTcpSocket* key : idle)
        if (Connection* connection = Find(key)) {
            // No request is open, so there is nothing to answer. Closing puts the connection under
            // CloseTime in later sweeps.
            connection->Closing = true;
            connection->Since = now;
            key->disconnectFromHost();
        }
    for (QTcpSocket* key : cut) {
        key->abort();
        Forget(key);
        // Qt's server deletes a socket when it disconnects, unless it gave the socket up after
        // a parse error; a second deleteLater is harmless.
        key->deleteLater();
    }
}

bool TConnectionGuard::MakeRoom() {
    // Closed connections may still hold places, and freeing those can be enough to spare the open
    // ones.
    Sweep();
    if (Open.size() < Limit.Total)
        return true;
    // The oldest connection that showed no session makes room; signed-in ones stay.
    Connection* oldest = nullptr;
    // Order grows with each accepted connection, so the smallest is the oldest.
    for (auto& [key, connection] : Open)
        if (!connection.Session && (!oldest || connection.Order < oldest->Order))
            oldest = &connection;
    // Every open connection has a session, so the newcomer is the one turned away.
    if (!oldest)
        return false;
    // Copied out first, because Forget() erases the entry that `oldest` points into.
    QTcpSocket* socket = oldest->Socket;
    Forget(socket);
    socket->abort();
    socket->deleteLater();
    return true;
}

// Can run twice for one socket, from a sweep and again when it is destroyed. The second call finds
// no entry and counts nothing down, so PerAddress stays right.
void TConnectionGuard::Forget(QTcpSocket* socket) {
    const auto found = Open.find(socket);
    if (found == Open.end())
        return;
    const auto count = PerAddress.find(found->second.Address);
    // An address with no connections left is removed, so the map does not grow with each address
    // ever seen.
    if (count != PerAddress.end() && --count->second == 0)
        PerAddress.erase(count);
    Open.erase(found);
}
