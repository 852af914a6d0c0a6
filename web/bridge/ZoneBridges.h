#pragma once

#include "Bridge.h"

#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The services of the machine behind one page: the service web.ini names and each zone under
// the zones root, a bridge each, with its own connection and reconnect. The zones are listed
// afresh every RelistMs and at each new page, so a zone added or removed shows without a
// restart. A page picks its zone by name only, and only a listed name counts: no port or host
// ever comes from a page.
//
// To a page, only while zones exist, before anything else and whenever the list or a link
// changes:
//   {"t":"zones","zone":"cafe","zones":[{"name":"","label":"main","up":true},
//                                       {"name":"cafe","label":"cafe","up":false}]}
// "zone" is the one this page is on ("" the service web.ini names); an empty list once the last
// zone is gone. Without zones a page gets exactly what one bridge sends.
class TZoneBridges {
public:
    TZoneBridges(QString mainLabel, const QString& serviceHost, quint16 servicePort,
                 std::filesystem::path zonesRoot);
    TZoneBridges(const TZoneBridges&) = delete;
    TZoneBridges& operator=(const TZoneBridges&) = delete;

    void Start();

    // A signed-in page that asked for `zone` (empty: the main service). A name that is not
    // listed gets the main service; the page is told which one it has.
    void AddPage(std::unique_ptr<QWebSocket> page, const QString& zone);

    // Throws Refusal unless `zone` is listed (or empty: the main service).
    void CheckZone(const QString& zone);

    // The history download of `zone`, as TBridge::DownloadHistory, within one cap for all;
    // false too for a zone CheckZone() would refuse.
    bool DownloadHistory(const QString& zone, const std::string& argument,
                         std::function<void(THistoryDownload::Result)> done);

    std::size_t Pages() const noexcept;

    static constexpr int RelistMs = 2000;

private:
    struct Zone {
        std::string Name;
        std::unique_ptr<TBridge> Bridge;
    };

    void Relist();
    // The bridge of a listed zone; the main one for an empty name; null for anything else.
    TBridge* Find(const QString& zone);
    QJsonObject ZonesMessage(const std::string& shown) const;
    // Tells every page the list, if there is one to tell.
    void TellZones();
    void Watch(TBridge& bridge);

    QString MainLabel;
    TBridge Main;
    std::filesystem::path Root;
    std::vector<Zone> Zones; // by name, as listed
    bool Told = false;       // pages were told of zones, so they must hear of the last one going
    std::string Problems;    // what was last logged about zones that cannot be used
    QTimer RelistTimer;
};
