#pragma once

#include "HistoryDownload.h"
#include "PlayerState.h"
#include "ServiceLink.h"

#include <QJsonObject>
#include <QObject>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Between the service and the open pages: keeps what the service reported, passes each of its
// lines to every page at once, and turns each page's action into the command line the desktop
// client would send.
//
// To a page (JSON text messages):
//   {"t":"link","up":true}           the service is connected (the page forgets its state,
//                                    which follows as lines) or not
//   {"t":"lines","l":["vol 30000", ...]}  lines from the service, in order
//   {"t":"refused","text":"..."}     an action of this page that was not sent, and why
// From a page: the actions PageCommandLine() takes.
class TBridge {
public:
    // `zone` names the zone in the log; empty for the service web.ini names.
    TBridge(const QString& serviceHost, quint16 servicePort, QString zone = {});
    // Closes the pages it holds: they reconnect and are given to another bridge.
    ~TBridge();
    TBridge(const TBridge&) = delete;
    TBridge& operator=(const TBridge&) = delete;

    void Start() { Link.Start(); }
    bool Up() const noexcept { return Link.Up(); }
    quint16 ServicePort() const noexcept { return Port; }

    // A signed-in page's socket, which the bridge keeps until it closes; `first`, unless
    // empty, is sent to it before anything else.
    void AddPage(std::unique_ptr<QWebSocket> page, const QJsonObject& first = {});

    std::size_t Pages() const noexcept { return PageList.size(); }
    std::size_t DownloadsRunning() const noexcept { return Downloads.size(); }

    // Sends the message to every open page; a page that lets too much pile up is closed.
    void SendToAll(const QJsonObject& message);

    // A page that may not be kept: closed at once, deleted once closed.
    static void Refuse(std::unique_ptr<QWebSocket> page);

    // Called after the service's connection came or went, once the pages were told.
    std::function<void(bool up)> OnLink;

    // Exports the play history for `argument` of "his" on a connection of its own and calls
    // `done` once with what came of it; false, without a call, when MaxDownloads already run.
    bool DownloadHistory(const std::string& argument,
                         std::function<void(THistoryDownload::Result)> done);

    // Open pages at most; a further one is closed at once.
    static constexpr std::size_t MaxPages = 64;
    // The largest message a page may send.
    static constexpr qint64 MaxPageMessage = 4096;
    // Bytes a page may leave unread before it is closed, as the service closes a client that
    // lets its lines pile up; the page reconnects and gets the whole state afresh.
    static constexpr qint64 MaxPageBacklog = 4 << 20;
    // History exports at once: each may hold up to THistoryDownload::MaxBytes.
    static constexpr std::size_t MaxDownloads = 2;
    // How long a service that is still starting gets before its state is asked for again.
    static constexpr int StartingRetryMs = 500;

private:
    void LinkChanged(bool up);
    void LinesArrived(const std::vector<std::string>& lines);
    void PageMessage(QWebSocket* page, const QString& text);

    QString ServiceHost;
    quint16 Port;
    QString Zone;
    TServiceLink Link;
    TPlayerState State;
    std::vector<QWebSocket*> PageList;        // owned: deleted once closed
    std::vector<THistoryDownload*> Downloads; // owned: deleted once done
    // The context of the pages' connections, so none reaches a bridge that is gone.
    QObject PageContext;
};
