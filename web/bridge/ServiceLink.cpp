#include "ServiceLink.h"

#include "WebLog.h"

#include <QHostAddress>

namespace {

bool IsLocal(const QString& host) {
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

} // namespace

TServiceLink::TServiceLink(QString host, quint16 port)
    : Host(std::move(host)), Port(port), Local(IsLocal(Host)) {
    Retry.setSingleShot(true);
    AttemptLimit.setSingleShot(true);
    RenewTimer.setSingleShot(true);
    QObject::connect(&Retry, &QTimer::timeout, [this] { Attempt(); });
    QObject::connect(&RenewTimer, &QTimer::timeout, [this] {
        if (!IsUp)
            return;   // lost meanwhile: the retry is under way
        IsUp = false; // so the abort below is not reported as a loss
        Socket.abort();
        Retry.stop();
        Attempt();
    });
    QObject::connect(&AttemptLimit, &QTimer::timeout, [this] {
        Socket.abort();
        Lost();
    });
    QObject::connect(&Socket, &QTcpSocket::connected, [this] { Connected(); });
    QObject::connect(&Socket, &QTcpSocket::readyRead, [this] { TakeIn(); });
    QObject::connect(&Socket, &QTcpSocket::disconnected, [this] { Lost(); });
    QObject::connect(&Socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
        if (Socket.state() != QAbstractSocket::ConnectedState)
            Lost();
    });
}

TServiceLink::~TServiceLink() {
    // The socket's own destructor reports the disconnect, after the timers Lost() uses are gone.
    QObject::disconnect(&Socket, nullptr, nullptr, nullptr);
}

void TServiceLink::Start() {
    Attempt();
}

bool TServiceLink::Send(std::string_view line) {
    if (!IsUp)
        return false;
    std::string bytes(line);
    bytes += "\r\n";
    return Socket.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
}

void TServiceLink::Renew(int delayMs) {
    if (!RenewTimer.isActive())
        RenewTimer.start(delayMs);
}

void TServiceLink::Attempt() {
    Framer = Protocol::LineFramer();
    Socket.abort();
    Socket.connectToHost(Host, Port);
    AttemptLimit.start(ConnectTimeoutMs);
}

void TServiceLink::Connected() {
    AttemptLimit.stop();
    Pause.Reset();
    // A service machine that vanished without closing is noticed in time.
    Socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    IsUp = true;
    WebLog(QStringLiteral("подключен к службе %1:%2").arg(Host).arg(Port));
    if (OnLink)
        OnLink(true);
}

void TServiceLink::Lost() {
    AttemptLimit.stop();
    if (Retry.isActive())
        return; // both disconnected and errorOccurred report one loss
    if (IsUp) {
        IsUp = false;
        WebLog(QStringLiteral("связь со службой потеряна"));
        if (OnLink)
            OnLink(false);
    }
    Retry.start(Local ? std::chrono::milliseconds(LocalRetryMs) : Pause.Next());
}

void TServiceLink::TakeIn() {
    const QByteArray bytes = Socket.readAll();
    Framer.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    std::vector<std::string> lines;
    while (auto line = Framer.Next())
        lines.push_back(std::move(*line));
    if (!lines.empty() && OnLines)
        OnLines(lines);
    if (Framer.Overflows() > 0) {
        // A line past the protocol's limit: the stream can no longer be trusted.
        WebLog(QStringLiteral("служба прислала слишком длинную строку, переподключаюсь"));
        Socket.abort();
        Lost();
    }
}
