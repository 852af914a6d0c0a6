#include "Bridge.h"

#include "Line.h"
#include "Messages.h"
#include "PageCommand.h"
#include "WebLog.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QString Json(const QJsonObject& message) {
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QJsonObject LinesMessage(const std::vector<std::string>& lines) {
    QJsonArray array;
    for (const auto& line : lines)
        array.append(QString::fromStdString(line));
    return {{"t", "lines"}, {"l", array}};
}

QJsonObject LinkMessage(bool up) {
    return {{"t", "link"}, {"up", up}};
}

} // namespace

TBridge::TBridge(const QString& serviceHost, quint16 servicePort, QString zone)
    : ServiceHost(serviceHost), Port(servicePort), Zone(std::move(zone)),
      Link(serviceHost, servicePort) {
    Link.OnLink = [this](bool up) { LinkChanged(up); };
    Link.OnLines = [this](const std::vector<std::string>& lines) { LinesArrived(lines); };
}

TBridge::~TBridge() {
    // A copy: each leaves the list as it reports, and its asker hears the service is away.
    const std::vector<THistoryDownload*> downloads = Downloads;
    for (THistoryDownload* download : downloads) {
        download->Abort();
        delete download;
    }
    // A copy: a page that closes at once leaves the list. Never called from a page's own
    // signal, so each can go now, and none outlives the program.
    const std::vector<QWebSocket*> pages = PageList;
    for (QWebSocket* page : pages) {
        page->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("going away"));
        delete page;
    }
}

bool TBridge::DownloadHistory(const std::string& argument,
                              std::function<void(THistoryDownload::Result)> done) {
    if (Downloads.size() >= MaxDownloads)
        return false;
    auto* download = new THistoryDownload(ServiceHost, Port, argument);
    Downloads.push_back(download);
    download->Start([this, download, done = std::move(done)](THistoryDownload::Result result) {
        std::erase(Downloads, download);
        // Called from the download's own socket: it goes once control is back in the loop.
        download->deleteLater();
        done(std::move(result));
    });
    return true;
}

void TBridge::Refuse(std::unique_ptr<QWebSocket> socket) {
    QWebSocket* page = socket.release();
    QObject::connect(page, &QWebSocket::disconnected, page, &QObject::deleteLater);
    page->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too many pages"));
}

void TBridge::AddPage(std::unique_ptr<QWebSocket> socket, const QJsonObject& first) {
    if (PageList.size() >= MaxPages) {
        Refuse(std::move(socket));
        return;
    }
    QWebSocket* page = socket.release();
    QObject::connect(page, &QWebSocket::disconnected, &PageContext, [this, page] {
        PageList.erase(std::remove(PageList.begin(), PageList.end(), page), PageList.end());
        page->deleteLater();
    });
    page->setMaxAllowedIncomingMessageSize(MaxPageMessage);
    page->setMaxAllowedIncomingFrameSize(MaxPageMessage);
    PageList.push_back(page);
    QObject::connect(page, &QWebSocket::textMessageReceived, &PageContext,
                     [this, page](const QString& text) { PageMessage(page, text); });
    if (!first.isEmpty())
        page->sendTextMessage(Json(first));
    // While the service is away the page still shows what it last reported.
    page->sendTextMessage(Json(LinkMessage(Link.Up())));
    page->sendTextMessage(Json(LinesMessage(State.Snapshot())));
}

void TBridge::LinkChanged(bool up) {
    // At a connect the service sends the whole state afresh; nothing old may mix with it.
    if (up)
        State.Clear();
    SendToAll(LinkMessage(up));
    if (OnLink)
        OnLink(up);
}

void TBridge::LinesArrived(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        State.Apply(line);
        // A service that is still starting reports an empty transport state and does not
        // report it again once it plays; asking afresh a moment later gets the real one.
        if (line == Protocol::BuildLine(Protocol::MsgState))
            Link.Renew(StartingRetryMs);
    }
    SendToAll(LinesMessage(lines));
}

void TBridge::PageMessage(QWebSocket* page, const QString& text) {
    QString refusal;
    try {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject())
            throw Refusal(QStringLiteral("неверная команда"));
        const std::string line = PageCommandLine(document.object(), State);
        if (!Link.Send(line))
            throw Refusal(QStringLiteral("нет подключения к службе"));
        const QString where = AddressText(page->peerAddress());
        WebLog(QStringLiteral("страница %1: %2")
                   .arg(Zone.isEmpty() ? where : where + QStringLiteral(", зона ") + Zone,
                        QString::fromStdString(line)));
        return;
    } catch (const Refusal& error) {
        refusal = error.Text();
    }
    page->sendTextMessage(Json({{"t", "refused"}, {"text", refusal}}));
}

void TBridge::SendToAll(const QJsonObject& message) {
    const QString text = Json(message);
    // A copy: closing a page takes it out of the list.
    const std::vector<QWebSocket*> pages = PageList;
    for (QWebSocket* page : pages) {
        if (page->state() != QAbstractSocket::ConnectedState)
            continue;
        if (page->bytesToWrite() > MaxPageBacklog) {
            WebLog(QStringLiteral("страница %1 не успевает читать, закрываю её")
                       .arg(AddressText(page->peerAddress())));
            page->abort();
            continue;
        }
        page->sendTextMessage(text);
    }
}
