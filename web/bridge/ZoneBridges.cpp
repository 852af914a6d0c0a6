/*
 * Runs one bridge for the main service and one for each usable zone, and leads pages and downloads
 * to them by name. Relist() reads the zones root, keeps the bridges that still fit, starts new
 * ones and drops the rest; the timer, each new page and each zone check call it. A changed list or
 * link ends in TellZones(), which sends the pages of each bridge the list with their own zone
 * marked.
 */
#include "ZoneBridges.h"

#include "PageCommand.h"
#include "WebLog.h"
#include "Zones.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Zones run on this machine: their services are reached on loopback only.
const QString ZoneHost = QStringLiteral("127.0.0.1");

QJsonObject ZoneEntry(const QString& name, const QString& label, bool up) {
    return {{"name", name}, {"label", label}, {"up", up}};
}

} // namespace

TZoneBridges::TZoneBridges(QString mainLabel, const QString& serviceHost, quint16 servicePort,
                           std::filesystem::path zonesRoot)
    : MainLabel(std::move(mainLabel)), Main(serviceHost, servicePort), Root(std::move(zonesRoot)) {
    // Set before Start() connects, so the first link change already reaches the pages.
    Watch(Main);
    QObject::connect(&RelistTimer, &QTimer::timeout, [this] { Relist(); });
}

void TZoneBridges::Start() {
    Main.Start();
    // Listed at once, as the timer first fires after a full RelistMs.
    Relist();
    RelistTimer.start(RelistMs);
}

void TZoneBridges::Watch(TBridge& bridge) {
    // The new state is not needed here, since ZonesMessage() asks each bridge with Up().
    bridge.OnLink = [this](bool) { TellZones(); };
}

// A bridge is kept only if both name and port match. A zone that moves from port 5001 to 5002 gets
// a new bridge, and its old one goes.
void TZoneBridges::Relist() {
    std::vector<Platform::Zone> listed;
    std::string problems;
    try {
        listed = Platform::ListZones(Root);
    } catch (const std::exception& failure) {
        // The zones stay as they were until the root can be read again.
        problems = failure.what();
        listed.clear();
    }
    bool changed = false;
    std::vector<Zone> next;
    if (problems.empty()) {
        for (const Platform::Zone& zone : listed) {
            if (!zone.Problem.empty()) {
                // A zone with a problem is left out of `next`, so a bridge it had is dropped while
                // the other zones carry on.
                problems += (problems.empty() ? "" : "; ") + zone.Problem;
                continue;
            }
            const auto old = std::find_if(Zones.begin(), Zones.end(), [&](const Zone& kept) {
                // Bridge is tested first, as an entry already moved to `next` has none and its
                // port cannot be asked.
                return kept.Bridge && kept.Name == zone.Name &&
                       kept.Bridge->ServicePort() == zone.Port;
            });
            if (old != Zones.end()) {
                // The move leaves a null Bridge behind, which marks the old entry as kept in the
                // loop below.
                next.push_back(std::move(*old));
                continue;
            }
            const QString name = QString::fromStdString(zone.Name);
            auto bridge = std::make_unique<TBridge>(ZoneHost, zone.Port, name);
            Watch(*bridge);
            bridge->Start();
            WebLog(QStringLiteral("зона %1: служба %2:%3").arg(name, ZoneHost).arg(zone.Port));
            next.push_back({zone.Name, std::move(bridge)});
            changed = true;
        }
        for (const Zone& old : Zones) {
            if (!old.Bridge)
                continue; // kept in `next`
            changed = true;
            // A name still in `next` only changed its port, so it is not logged as gone.
            if (std::none_of(next.begin(), next.end(),
                             [&](const Zone& zone) { return zone.Name == old.Name; }))
                WebLog(QStringLiteral("зоны %1 больше нет").arg(QString::fromStdString(old.Name)));
        }
        // The bridges left behind close their pages, which come back to a zone that is listed.
        Zones = std::move(next);
    }
    // Compared with the last text so that a lasting problem is logged once, not every two seconds;
    // once it clears, its return is logged again.
    if (problems != Problems) {
        Problems = problems;
        if (!problems.empty())
            WebLog(QStringLiteral("зоны: %1").arg(QString::fromStdString(problems)));
    }
    // Comes after the exchange, because TellZones() reads Zones.
    if (changed)
        TellZones();
}

// The pointer stays owned by this object, and a later Relist() may destroy the bridge, so it must
// not be kept.
TBridge* TZoneBridges::Find(const QString& zone) {
    if (zone.isEmpty())
        return &Main;
    const std::string name = zone.toStdString();
    if (!Platform::ValidZoneName(name))
        return nullptr;
    for (const Zone& listed : Zones)
        if (listed.Name == name)
            return listed.Bridge.get();
    return nullptr;
}

QJsonObject TZoneBridges::ZonesMessage(const std::string& shown) const {
    QJsonArray list;
    if (!Zones.empty())
        list.append(ZoneEntry({}, MainLabel, Main.Up()));
    for (const Zone& zone : Zones) {
        const QString name = QString::fromStdString(zone.Name);
        list.append(ZoneEntry(name, name, zone.Bridge->Up()));
    }
    return {{"t", "zones"}, {"zone", QString::fromStdString(shown)}, {"zones", list}};
}

void TZoneBridges::TellZones() {
    // A shop that never had zones hears nothing of them.
    if (Zones.empty() && !Told)
        return;
    // When the last zone goes, Told is still true above, so one empty list is sent; then it turns
    // false and later calls send nothing.
    Told = !Zones.empty();
    Main.SendToAll(ZonesMessage({}));
    for (const Zone& zone : Zones)
        zone.Bridge->SendToAll(ZonesMessage(zone.Name));
}

void TZoneBridges::AddPage(std::unique_ptr<QWebSocket> page, const QString& zone) {
    // Done before counting and looking up, so a zone just added is found and pages of dropped
    // bridges no longer count.
    Relist();
    if (Pages() >= TBridge::MaxPages) {
        TBridge::Refuse(std::move(page));
        return;
    }
    TBridge* bridge = Find(zone);
    // An unlisted name leaves this empty, so the page learns that it is on the main service and
    // not where it asked to be.
    const std::string shown = bridge ? zone.toStdString() : std::string();
    if (!bridge)
        bridge = &Main;
    bridge->AddPage(std::move(page), Zones.empty() ? QJsonObject() : ZonesMessage(shown));
}

void TZoneBridges::CheckZone(const QString& zone) {
    Relist();
    if (!Find(zone))
        throw Refusal(QStringLiteral("нет такой зоны: %1").arg(zone.left(40)));
}

bool TZoneBridges::DownloadHistory(const QString& zone, const std::string& argument,
                                   std::function<void(THistoryDownload::Result)> done) {
    TBridge* bridge = Find(zone);
    if (!bridge)
        return false;
    // The running downloads of all bridges are added up, so a busy zone uses up the others' share
    // too. On a false return from here `done` is not called.
    std::size_t running = Main.DownloadsRunning();
    for (const Zone& listed : Zones)
        running += listed.Bridge->DownloadsRunning();
    if (running >= TBridge::MaxDownloads)
        return false;
    return bridge->DownloadHistory(argument, std::move(done));
}

std::size_t TZoneBridges::Pages() const noexcept {
    std::size_t pages = Main.Pages();
    for (const Zone& zone : Zones)
        pages += zone.Bridge->Pages();
    return pages;
}
