#pragma once

#include "Accounts.h"
#include "Alerts.h"
#include "FleetFeed.h"
#include "GroupActions.h"
#include "OfficeSessions.h"
#include "ProofOfPlay.h"
#include "ShopRoster.h"

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <set>
#include <string>

// The pages that are open and what they show: the roster of shops kept from the broker, sent
// whole to a page when it opens and then as changes, gathered for a moment so that a burst
// from a thousand shops is one message; and the actions the pages ask for.
//
// Page messages (JSON):
//   office -> page  {"type":"hello","user","role","groups","broker"}
//                   {"type":"shops","full":true|false,"shops":{STATION:{"online","status"}|null}}
//                   {"type":"broker","connected"}
//                   {"type":"action"|"result"|"done"|"refused", ...}  see GroupActions
//                   {"type":"alerts","alerts":[ALERT...]}  the open ones, then those ended of late
//                   {"type":"alert","alert":ALERT}        one that began or ended; see Alert
//   page -> office  {"type":"action","op","args":[...],"stations":[...]}: any change sonvexctl
//                   makes (play, vol, folder, schedule set, hours, steps, announce, dates...)
class OfficeHub : public QObject {
public:
    OfficeHub(FleetFeed& feed, Accounts& accounts, const OfficeSessions& sessions,
              const AuditLog& audit, AlertLog alertLog, AlertThresholds limits,
              QObject* parent = nullptr);

    // A page signed in with the session `token`, from `address`; the hub owns it from here.
    // Its actions count only while that session lasts (a sign-out or its expiry ends them).
    void AddPage(QWebSocket* socket, const QByteArray& token, const QString& address);

    std::size_t Pages() const noexcept { return Open.size(); }

    // Proof of play of the days `from`..`to` for `stations`, or for the members of `group`
    // (every shop when it is empty too); see ProofOfPlay::Start. Throws ActionRefused for a
    // shop the broker does not know or a group with no shop.
    bool Proof(const std::vector<std::string>& stations, const std::string& group,
               const std::string& from, const std::string& to, ProofOfPlay::Done done);

    // How long changes are gathered before they go to the pages.
    static constexpr std::chrono::milliseconds Gather{200};
    // How often the alert rules are applied, and how long after the broker's connection they
    // wait for its retained values.
    static constexpr std::chrono::milliseconds AlertCheck{1000};
    static constexpr std::chrono::milliseconds AlertSettle{5000};
    // A page's largest message, and the most a page may leave unread before it is closed.
    static constexpr qint64 MaxPageMessage = 1 << 20;
    static constexpr qint64 MaxUnsent = 32 << 20;

private:
    struct Page {
        std::string User;
        QByteArray Token;
        QString Address;
    };

    void Take(const std::string& topic, const std::string& payload);
    void Flush();
    void CheckAlerts();
    void Received(QWebSocket* socket, const QString& text);
    void SendTo(QWebSocket* socket, const nlohmann::json& message);
    void Broadcast(const nlohmann::json& message);
    nlohmann::json Facts(const std::string& station) const;

    FleetFeed& Feed;
    Accounts& Known;
    const OfficeSessions& Sessions;
    GroupActions Actions;
    ShopRoster Roster;
    Alerts Watch;
    ProofOfPlay Proofs;
    QTimer AlertTimer;
    bool BrokerUp = false;
    std::chrono::steady_clock::time_point BrokerSince;
    std::set<std::string> Changed;
    QTimer GatherTimer;
    std::map<QWebSocket*, Page> Open;
};
