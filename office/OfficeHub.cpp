/*
 * Joins the broker's feed to the open pages. Take sends history answers to Proofs, results to
 * Actions and the rest to the roster, whose changed stations are gathered until Flush broadcasts
 * them together. A second timer runs the alert rules over the same roster. AddPage gives a new
 * page the whole state, after which it gets changes by broadcast. Received takes a page's actions
 * and checks session and account anew for each one.
 */
#include "OfficeHub.h"

#include "WebLog.h"

namespace {

using Json = nlohmann::json;

} // namespace

OfficeHub::OfficeHub(FleetFeed& feed, Accounts& accounts, const OfficeSessions& sessions,
                     const AuditLog& audit, AlertLog alertLog, AlertThresholds limits,
                     QObject* parent)
    : QObject(parent), Feed(feed), Known(accounts), Sessions(sessions),
      Actions(feed, audit,
              [this](const QPointer<QWebSocket>& page, const Json& message) {
                  // A result may come long after the request. The pointer is null once the socket
                  // is deleted, and the look into Open covers one that has disconnected but still
                  // awaits deletion.
                  if (page && Open.contains(page.data()))
                      SendTo(page.data(), message);
              }),
      Roster(feed.Names), Watch(std::move(alertLog), limits,
                                [this](const Alert& alert) {
                                    Broadcast({{"type", "alert"}, {"alert", Json(alert.ToJson())}});
                                }),
      Proofs(feed) {
    // Loaded before the timer starts, so that the first check continues the alerts left open.
    Watch.Load();
    AlertTimer.setInterval(AlertCheck);
    connect(&AlertTimer, &QTimer::timeout, this, [this] { CheckAlerts(); });
    AlertTimer.start();
    GatherTimer.setSingleShot(true);
    GatherTimer.setInterval(Gather);
    connect(&GatherTimer, &QTimer::timeout, this, [this] { Flush(); });
    Feed.OnMessage = [this](const std::string& topic, const std::string& payload) {
        Take(topic, payload);
    };
    Feed.OnConnection = [this](bool connected) {
        BrokerUp = connected;
        // Each change of the connection restarts the settling time that CheckAlerts waits out.
        BrokerSince = std::chrono::steady_clock::now();
        Broadcast({{"type", "broker"}, {"connected", connected}});
    };
}

// A station the roster does not hold gives null, so Flush can still report one that has gone. A
// null "online" means that the flag is not known.
Json OfficeHub::Facts(const std::string& station) const {
    const auto found = Roster.Shops().find(station);
    if (found == Roster.Shops().end())
        return nullptr;
    const auto& facts = found->second;
    return {{"online", facts.Online ? Json(*facts.Online) : Json(nullptr)},
            {"status", facts.Status}};
}

void OfficeHub::Take(const std::string& topic, const std::string& payload) {
    if (!Feed.Names.StationOf(topic, "history/answer").empty()) {
        Proofs.Take(topic, payload);
        return;
    }
    if (!Feed.Names.StationOf(topic, "result").empty()) {
        Actions.TakeResult(topic, payload);
        return;
    }
    const auto update = Roster.Take(topic, payload);
    if (!update)
        return;
    Changed.insert(update->Shop);
    // A running timer is not restarted, so a steady stream of changes cannot put the broadcast
    // off; a station that changes several times meanwhile is sent once, in its latest state.
    if (!GatherTimer.isActive())
        GatherTimer.start();
}

void OfficeHub::Flush() {
    if (Changed.empty())
        return;
    Json shops = Json::object();
    for (const auto& station : Changed)
        shops[station] = Facts(station);
    Changed.clear();
    Broadcast({{"type", "shops"}, {"full", false}, {"shops", std::move(shops)}});
}

void OfficeHub::CheckAlerts() {
    // Without the broker, or before its retained values came, the roster tells nothing new.
    if (!BrokerUp || std::chrono::steady_clock::now() - BrokerSince < AlertSettle)
        return;
    Watch.Check(Roster.Shops(), std::chrono::system_clock::now());
}

// The group counts only when no stations are given. One unknown station refuses the whole request,
// before Proofs is started.
bool OfficeHub::Proof(const std::vector<std::string>& stations, const std::string& group,
                      const std::string& from, const std::string& to, ProofOfPlay::Done done) {
    auto chosen = stations;
    if (chosen.empty()) {
        chosen = Roster.Members(group);
        if (chosen.empty())
            throw ActionRefused(group.empty() ? "the broker knows no shop"
                                              : "no shop is in the group " + group);
    }
    for (const auto& station : chosen)
        if (!Roster.Shops().contains(station))
            throw ActionRefused("the broker knows no shop " + station);
    return Proofs.Start(chosen, Roster, from, to, std::move(done));
}

void OfficeHub::SendTo(QWebSocket* socket, const Json& message) {
    // A page that reads too slowly is cut off so that its unsent data cannot grow without bound.
    // The address is logged before abort, since the disconnect handler erases the entry.
    if (socket->bytesToWrite() > MaxUnsent) {
        WebLog(QStringLiteral("страница %1 не успевает читать: закрыта").arg(Open[socket].Address));
        socket->abort();
        return;
    }
    socket->sendTextMessage(
        QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

void OfficeHub::Broadcast(const Json& message) {
    const auto text =
        QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    for (auto it = Open.begin(); it != Open.end();) {
        // The iterator moves on before abort, which may run the disconnect handler at once and
        // erase this socket's entry from Open.
        QWebSocket* socket = (it++)->first;
        if (socket->bytesToWrite() > MaxUnsent)
            socket->abort();
        else
            socket->sendTextMessage(text);
    }
}

void OfficeHub::AddPage(QWebSocket* socket, const QByteArray& token, const QString& address) {
    const auto user = Sessions.User(token, OfficeSessions::Clock::now()).value_or("");
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(MaxPageMessage);
    // The token is kept beside the user so that Received can ask again whether the session still
    // holds.
    Open[socket] = {user, token, address};
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { Received(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        Open.erase(socket);
        // Deleted later because this runs inside the socket's own signal.
        socket->deleteLater();
    });
    const auto account = Known.Find(user);
    Json hello{{"type", "hello"},
               {"user", user},
               {"role", account ? RoleWord(account->Kind) : "viewer"},
               {"groups", account ? account->Groups : std::vector<std::string>{}},
               {"broker", BrokerUp}};
    SendTo(socket, hello);
    Json shops = Json::object();
    for (const auto& [station, facts] : Roster.Shops())
        shops[station] = Facts(station);
    // "full" marks the whole roster, where Flush sends just the changed stations. A change still
    // waiting in Changed goes out again with the next Flush, which does no harm, as it carries the
    // current state.
    SendTo(socket, {{"type", "shops"}, {"full", true}, {"shops", std::move(shops)}});
    Json alerts = Json::array();
    for (const auto& alert : Watch.List())
        alerts.push_back(Json(alert.ToJson()));
    SendTo(socket, {{"type", "alerts"}, {"alerts", std::move(alerts)}});
}

void OfficeHub::Received(QWebSocket* socket, const QString& text) {
    const auto found = Open.find(socket);
    if (found == Open.end())
        return;
    // Without exceptions, text that is no JSON gives a discarded value, which is no object and is
    // refused below.
    const auto request = Json::parse(text.toStdString(), nullptr, false);
    if (!request.is_object() || request.value("type", "") != "action") {
        SendTo(socket, {{"type", "refused"}, {"reason", "no such request"}});
        return;
    }
    // The account as it is now: one removed or made a viewer since sign-in changes nothing.
    const auto account = Known.Find(found->second.User);
    try {
        // An ended session gives no user, which equals no name, so the action is refused even
        // while the page stays connected.
        if (Sessions.User(found->second.Token, OfficeSessions::Clock::now()) != found->second.User)
            throw ActionRefused("the session has ended: sign in again");
        if (!account)
            throw ActionRefused("the account " + found->second.User + " is gone");
        Actions.Start(*account, found->second.Address, request, Roster, QPointer(socket));
    } catch (const ActionRefused& refusal) {
        WebLog(QStringLiteral("действие %1 с адреса %2 отклонено: %3")
                   .arg(QString::fromStdString(found->second.User), found->second.Address,
                        QString::fromUtf8(refusal.what())));
        SendTo(socket, {{"type", "refused"}, {"reason", refusal.what()}});
    }
}
